#!/bin/bash
# Runs the acceptance kit, unpacked over its release, under Wine on a
# private virtual X display and Wine prefix, as a user would run it on
# Windows: selftest\selftest.cmd in the unpacked folder. Its output (into a
# pipe) must hold a line per scenario of results.xml and the summary, and
# afterwards no tool the kit started may be left running.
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
# The kit's output goes into a pipe, as in CI logs, and is kept to check.
results="$top/selftest/results.xml"
rm -f "$results"
timeout 2100 "$WINE" cmd /c "$(winpath "$top")\\selftest\\selftest.cmd" ${filter:+"$filter"} |
  tee "$work/kit.out"
rc=${PIPESTATUS[0]}
echo "selftest.cmd exit code $rc"
# A scenario that cuts the kit off from its standard output leaves
# results.xml whole and the exit code 0: what reaches the pipe must hold a
# line per scenario in results.xml and the summary that counts them.
if [ $rc -le 1 ] && [ -f "$results" ]; then
  cases=$(grep -c '<testcase' "$results")
  lines=$(grep -cE '^(PASS|FAIL|SKIP) ' "$work/kit.out")
  summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped' "$work/kit.out" | tail -1)
  read -r passed _ failed _ skipped _ <<<"${summary:-0 - 0 - 0}"
  if [ -z "$summary" ] || [ "$lines" -ne "$cases" ] || [ $((passed + failed + skipped)) -ne "$cases" ]; then
    echo "FAIL: the kit's output lost lines: $lines result lines and summary '${summary:-none}' for $cases scenarios in results.xml"
    [ $rc -eq 0 ] && rc=1
  fi
fi
left=$(leftovers)
if [ -n "$left" ]; then
  echo "FAIL: the kit left these running:"; echo "$left"
  [ $rc -eq 0 ] && rc=1
fi
exit $rc
