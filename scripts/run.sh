#!/usr/bin/env bash
# Builds the Linux program and starts it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target tessvane

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
Tessvane is built (build/linux/app/tessvane) but there is no display to open its window on.
Run this command from a graphical desktop session, or over SSH with X forwarding (ssh -X), or start a
virtual display first, for example:
    Xvfb :1 -screen 0 1280x800x24 &  DISPLAY=:1 scripts/run.sh
MSG
  exit 2
fi
exec build/linux/app/tessvane
