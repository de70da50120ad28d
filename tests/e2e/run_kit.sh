#!/bin/bash
# Runs the acceptance kit, unpacked over its release, under Wine on a
# private virtual X display and Wine prefix, as a user would run it on
# Windows: selftest\selftest.cmd in the unpacked folder. Afterwards no tool
# the kit started may be left running.
#   run_kit.sh <unpacked folder scopetools-<version>-<arch>> [scenario filter]
# Environment: WINE, WINESERVER (wine_session.sh); SCOPE_WINEPREFIX, an
# existing prefix to use (default: a new one); E2E_FILTER, the filter when
# none is given. As root it also mounts a 16 KiB file system for the
# example's full-disk scenario.
set -u
source "$(dirname "$0")/wine_session.sh"
top=$(realpath "$1")
filter=${2:-${E2E_FILTER:-}}

work=$(mktemp -d /tmp/scope-kit.XXXXXX)
small="$work/small"
cleanup() {
  wine_session_stop
  mountpoint -q "$small" 2>/dev/null && umount "$small"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
wine_session_start "${SCOPE_WINEPREFIX:-$work/prefix}"

# The tools' processes still running in this Wine prefix: "pid command".
leftovers() {
  command -v pgrep >/dev/null || return 0
  local pid
  for pid in $(pgrep -f 'scope(sim|view|trig|ctl)\.exe|saveclip\.exe|readcapture\.exe'); do
    { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
      echo "$pid $({ tr '\0' ' ' < "/proc/$pid/cmdline"; } 2>/dev/null)"
  done
}

mkdir -p "$small"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=16k tmpfs "$small" 2>/dev/null; then
  export SCOPE_SMALL_FOLDER=$(winpath "$small")
fi
export SELFTEST_NO_PAUSE=1
timeout 2100 "$WINE" cmd /c "$(winpath "$top")\\selftest\\selftest.cmd" ${filter:+"$filter"}
rc=$?
echo "selftest.cmd exit code $rc"
left=$(leftovers)
if [ -n "$left" ]; then
  echo "FAIL: the kit left these running:"; echo "$left"
  [ $rc -eq 0 ] && rc=1
fi
exit $rc
