#!/bin/bash
# Runs the Windows-side end-to-end drivers against one build of the tools
# under Wine on a private virtual X display and a private Wine prefix.
#   run_wine.sh <dist folder> <folder of the drivers and fixtures> [driver...]
# Drivers default to every e2e_*.exe in the drivers folder. Environment:
#   WINE        the Wine loader (default /usr/lib/wine/wine64)
#   WINESERVER  the matching wineserver (default /usr/lib/wine/wineserver)
#   SCOPE_WINEPREFIX  an existing prefix to use as it is (default: a new one)
set -u
dist=$(realpath "$1"); drivers=$(realpath "$2"); shift 2
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}

work=$(mktemp -d /tmp/scope-e2e.XXXXXX)
export WINEPREFIX="${SCOPE_WINEPREFIX:-$work/prefix}" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=,winedbg.exe="
xvfb_pid=""
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${SCOPE_USE_DISPLAY:-}" ]; then
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi

winpath() { echo "Z:$(realpath "$1" | sed 's|/|\\|g')"; }

if [ -z "${SCOPE_WINEPREFIX:-}" ]; then
  "$WINE" wineboot -u >/dev/null 2>&1
  # Without a window manager, closing a managed window waits ~2 s.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  "$WINESERVER" -w
fi

if [ $# -eq 0 ]; then set -- "$drivers"/e2e_*.exe; fi
mkdir -p "$work/scratch"
status=0
for driver in "$@"; do
  name=$(basename "$driver" .exe)
  echo "=== $name ($(basename "$dist"))"
  timeout 600 "$WINE" "$driver" "$(winpath "$dist")" "$(winpath "$work/scratch")" \
    "$(winpath "$drivers")"
  rc=$?
  echo "=== $name exit code $rc"
  [ $rc -eq 0 ] || status=1
done
exit $status
