#!/usr/bin/env bash
# Installs everything Tessvane needs on Debian 12: the toolchains and libraries from Debian's binary
# packages, and the pinned Debian source packages that the builds compile in (Dear ImGui; for Windows
# GLFW 3.4, utf8proc, HarfBuzz and FriBidi). Sources land in .deps/ (git-ignored); a second run finds them
# there and downloads nothing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$here/.deps"

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev git python3
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  libglfw3-dev libutf8proc-dev libfontconfig-dev libgl-dev libharfbuzz-dev libfribidi-dev libharfbuzz-bin
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  wine wine64 libwine
  xvfb xauth libgl1-mesa-dri mesa-utils xdotool imagemagick
  fonts-dejavu-core fonts-symbola fonts-material-design-icons-iconfont fonts-noto-cjk fonts-lohit-taml
  fonts-lohit-deva fonts-tlwg-garuda-ttf
  libstb-dev libssl-dev
  zip unzip bfs findutils time
  ntfs-3g ntfs-3g-dev
  libglib2.0-dev libatspi2.0-dev at-spi2-core dbus python3-pyatspi
)

# Pinned so that every machine compiles the same code. ImGui 1.90 and GLFW 3.4 are only in the suite
# after bookworm; utf8proc, HarfBuzz and FriBidi match the bookworm libraries the Linux build links, so
# that both builds shape alike.
sources=(
  "imgui=1.90.1+ds-1"
  "glfw3=3.4-3"
  "utf8proc=2.8.0-1"
  "harfbuzz=6.0.0+dfsg-3"
  "fribidi=1.0.8-2.1"
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

stamp="$deps/src/.complete-$(printf '%s\n' "${sources[@]}" | md5sum | cut -c1-12)"
if [ -f "$stamp" ]; then
  exit 0
fi

# A private apt configuration: deb-src lines built from the machine's own deb entries, so that no
# archive host is written down anywhere and the system's package lists stay untouched.
apt_dir="$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/download" "$deps/src"
uris=$( { grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{for (i = 2; i <= NF; i++) print $i}';
          grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '{print $2}'; } \
        | grep -v -- '-security' | sort -u || true)
if [ -z "$uris" ]; then
  echo "setup: no Debian archive found in /etc/apt; cannot fetch source packages" >&2
  exit 1
fi
: > "$apt_dir/sources.list"
for uri in $uris; do
  for suite in bookworm trixie; do
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" >> "$apt_dir/sources.list"
  done
done
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
          -o APT::Sandbox::User=root)
echo "setup: fetching source packages ${sources[*]}"
apt-get "${apt_opts[@]}" update -qq
(cd "$deps/download" && apt-get "${apt_opts[@]}" source --download-only -qq "${sources[@]}" >/dev/null)

# apt checked each file against the signed Sources index; the uploaders' own signatures need a keyring
# that is not part of a plain Debian install, so dpkg-source only checks the checksums here.
# A folder already unpacked from the same version is kept as it is: builds may be reading it.
unpack() {  # package version folder
  local pkg=$1 ver=$2 dir=$3
  local mark="$deps/src/$dir/.unpacked-from-${pkg}_${ver}"
  [ -f "$mark" ] && return 0
  rm -rf "${deps:?}/src/$dir"
  dpkg-source -x "$deps/download/${pkg}_${ver}.dsc" "$deps/src/$dir" >/dev/null 2>&1
  rm -f "$deps/src/"*.orig.tar.*
  touch "$mark"
}
unpack imgui 1.90.1+ds-1 imgui
unpack glfw3 3.4-3 glfw
unpack utf8proc 2.8.0-1 utf8proc
unpack harfbuzz 6.0.0+dfsg-3 harfbuzz
unpack fribidi 1.0.8-2.1 fribidi
touch "$stamp"
echo "setup: sources ready in $deps/src"
