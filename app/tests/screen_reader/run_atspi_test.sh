#!/usr/bin/env bash
# The real window read and driven through AT-SPI, the way the Orca screen reader reads it (pyatspi):
# a private D-Bus session, its own accessibility bus (assistive technology switched on there), its own
# Xvfb display, then atspi_end_to_end.py, which starts Tessvane and does everything through AT-SPI.
# Exit 77 (skipped) only when something this needs is not installed, saying what.
# usage: run_atspi_test.sh TESSVANE_BINARY
set -u
app=$(readlink -f "$1")
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in dbus-run-session dbus-send Xvfb; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core's bus launcher is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
here=$(cd "$(dirname "$0")" && pwd)

exec timeout -k 10 240 dbus-run-session -- bash -c '
  set -u
  app=$1 here=$2
  unset AT_SPI_BUS_ADDRESS
  # The launcher puts the accessibility bus socket under $XDG_RUNTIME_DIR (else in the shared ~/.cache).
  export XDG_RUNTIME_DIR=$(mktemp -d)
  work=$(mktemp -d)
  # Settings the launcher keeps (whether assistive technology is on) stay in this run: a home of its
  # own, and GSettings in memory rather than in the user'"'"'s dconf database.
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" GSETTINGS_BACKEND=memory
  mkdir -p "$HOME"
  pids=()
  cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$XDG_RUNTIME_DIR" "$work"; }
  trap cleanup EXIT
  # A display of its own, whose number the server picks.
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  # Assistive technology starts switched off: the test switches it on once it has seen the window
  # stay out of the accessibility bus without it.
  /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=0 & pids+=($!)
  # Asking for org.a11y.Bus before the launcher owns it would start a second one.
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.a11y.Bus 2>/dev/null | grep -q true && break
    sleep 0.1
  done
  /usr/bin/python3 "$here/atspi_end_to_end.py" "$app" "$work"
' bash "$app" "$here"
