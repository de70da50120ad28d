#!/bin/bash
# Runs the Windows-side end-to-end drivers against one build of the tools
# under Wine on a private virtual X display and a private Wine prefix.
#   run_wine.sh <dist folder> <folder of the drivers and fixtures> [driver...]
# Drivers default to every e2e_*.exe in the drivers folder. Environment:
#   WINE, WINESERVER  as in wine_session.sh
#   SCOPE_WINEPREFIX  an existing prefix to use (default: a new one)
#   E2E_FILTER        run only the scenarios whose name contains this text
set -u
source "$(dirname "$0")/wine_session.sh"
dist=$(realpath "$1"); drivers=$(realpath "$2"); shift 2

work=$(mktemp -d /tmp/scope-e2e.XXXXXX)
trap 'wine_session_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
wine_session_start "${SCOPE_WINEPREFIX:-$work/prefix}"

if [ $# -eq 0 ]; then set -- "$drivers"/e2e_*.exe; fi
mkdir -p "$work/scratch"
status=0
for driver in "$@"; do
  name=$(basename "$driver" .exe)
  echo "=== $name ($(basename "$dist"))"
  timeout 600 "$WINE" "$driver" "$(winpath "$dist")" "$(winpath "$work/scratch")" \
    "$(winpath "$drivers")" ${E2E_FILTER:+"$E2E_FILTER"}
  rc=$?
  echo "=== $name exit code $rc"
  [ $rc -eq 0 ] || status=1
done
exit $status
