#!/usr/bin/env bash
# Builds dist/Tessvane-1.0.0-beta-win64.zip: the window and the command line (Tessvane.exe and
# tessvane-cli.exe), the project's licence and the licences of everything compiled or embedded into them.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target tessvane tessvane-cli

name=Tessvane-1.0.0-beta-win64
stage="build/package/$name"
rm -rf build/package && mkdir -p "$stage/licenses"
cp build/windows/app/Tessvane.exe build/windows/cli/tessvane-cli.exe "$stage/"
# The build keeps debug information for the tests; the shipped programs do not need it.
x86_64-w64-mingw32-strip --strip-debug "$stage/Tessvane.exe" "$stage/tessvane-cli.exe"
cp LICENSE "$stage/LICENSE.txt"
src=.deps/src
cp "$src/imgui/LICENSE.txt"                                        "$stage/licenses/Dear-ImGui.txt"
cp "$src/glfw/LICENSE.md"                                          "$stage/licenses/GLFW.txt"
cp "$src/utf8proc/LICENSE.md"                                      "$stage/licenses/utf8proc.txt"
cp "$src/harfbuzz/COPYING"                                         "$stage/licenses/HarfBuzz.txt"
# FriBidi is LGPL 2.1: linked in statically, which the licence allows since this program's whole source
# is public and can be built again against a changed FriBidi (README, "Building").
cp "$src/fribidi/COPYING"                                          "$stage/licenses/FriBidi.txt"
cp /usr/share/doc/fonts-dejavu-core/copyright                      "$stage/licenses/font-DejaVu.txt"
cp /usr/share/doc/fonts-symbola/copyright                          "$stage/licenses/font-Symbola.txt"
cp /usr/share/doc/fonts-material-design-icons-iconfont/copyright   "$stage/licenses/font-MaterialIcons.txt"
# Statically linked runtime: GCC's support libraries (runtime library exception) and MinGW-w64's CRT and
# winpthreads.
cp /usr/share/doc/gcc-mingw-w64-base/copyright                     "$stage/licenses/GCC-runtime.txt"
cp /usr/share/doc/mingw-w64-common/copyright                       "$stage/licenses/MinGW-w64-runtime.txt"
# Windows line ends, so that Notepad on older systems shows them properly.
for f in "$stage/LICENSE.txt" "$stage"/licenses/*.txt; do sed -i 's/\r\?$/\r/' "$f"; done

mkdir -p dist
rm -f "dist/$name.zip"
(cd build/package && zip -qr9 "../../dist/$name.zip" "$name")
echo "dist/$name.zip"
