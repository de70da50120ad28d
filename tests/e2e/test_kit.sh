#!/bin/bash
# The end-to-end layer on this host: unpacks a release zip and its self-test
# kit from dist/ into a fresh folder (named outside the ANSI code page) and
# runs the kit (run_kit.sh); then checks the kit itself as a user runs it:
# listing and help write nothing; refused runs (beside an open application,
# beside another kit) leave the earlier results.xml alone; an application
# window appearing mid-run stops it; another debug-output viewer only skips
# the scenarios that need the channel; foreign or broken libraries fail the
# scenarios without crashing the kit; a tool that never ends fails its
# scenario within the limit and is ended; Ctrl+C stops the run cleanly; the
# scenarios that give the kit a console of their own leave its output into
# a file whole. Nothing the kit started may be left running.
#   test_kit.sh <dist folder> <arch: win64>
set -u
here=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "$1"); arch=$2
version=$(python3 "$here/../../tools/version.py" name)
work=$(mktemp -d /tmp/scope-kittest.XXXXXX)
source "$here/wine_session.sh"
trap 'wine_session_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

unpack() {  # unpack <folder>: the release, then the kit over it
  python3 - "$1" "$dist/scopetools-$version-$arch.zip" "$dist/scopetools-$version-$arch-selftest.zip" <<'PY'
import sys, zipfile
for z in sys.argv[2:]:
    zipfile.ZipFile(z).extractall(sys.argv[1])
PY
  echo "$1/scopetools-$version-$arch"
}

status=0
check() {  # check <what> <condition...>: prints ok or FAIL
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; status=1; fi
}

top=$(unpack "$work/kit-Осциллограф")
echo "=== the kit against the release ($arch), in a folder named in Cyrillic"
SCOPE_WINEPREFIX="$work/prefix" "$here/run_kit.sh" "$top" || status=1
[ -f "$top/selftest/results.xml" ] && echo "results.xml: $(grep -c '<testcase' "$top/selftest/results.xml") test cases" \
  || { echo "FAIL: no selftest/results.xml"; status=1; }
[ -n "${E2E_FILTER:-}" ] && exit $status

# The checks of the kit itself share one Wine session.
wine_session_start "$work/prefix"
export SELFTEST_NO_PAUSE=1

kit() {  # kit <folder> [arguments]: output in $out, exit code in $rc
  out=$(timeout 900 "$WINE" cmd /c "$(winpath "$1")\\selftest\\selftest.cmd" "${@:2}" 2>&1)
  rc=$?
}
kit_in_background() {  # kit_in_background <folder> <log> [arguments]: pid in $kit_pid
  timeout 900 "$WINE" cmd /c "$(winpath "$1")\\selftest\\selftest.cmd" "${@:3}" > "$2" 2>&1 &
  kit_pid=$!
}
wait_for_line() {  # wait_for_line <file> <regex>: at most 120 s
  for _ in $(seq 1200); do grep -qE "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
leftovers() {  # the tools' processes still running in this prefix, but pids $@
  local pid
  for pid in $(pgrep -f 'scope(sim|view|trig)\.exe|saveclip\.exe|readcapture\.exe'); do
    case " $* " in *" $pid "*) continue ;; esac
    { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
      echo "$pid $({ tr '\0' ' ' < "/proc/$pid/cmdline"; } 2>/dev/null)"
  done
}
nothing_left() { [ -z "$(leftovers "$@")" ]; }
start_sim() {  # start_sim <log>: the release's scopesim as a user's application; pid in $sim_pid
  "$WINE" "$top/substitute/scopesim.exe" --log "$(winpath "$(dirname "$1")")\\$(basename "$1")" &
  sim_pid=$!
  wait_for_line "$1" '^READY$'
}
sent_after_ready() { sed -n '/^READY$/,$p' "$1" | tail -n +2; }
results="$top/selftest/results.xml"
sum() { md5sum "$results" 2>/dev/null | cut -d' ' -f1; }
before=$(sum)

echo "=== listing, help, a filter that matches nothing, a filter in another case"
kit "$top" --gtest_list_tests
check "listing: exit 0, the scenarios listed, no pass count, results.xml untouched" \
  bash -c '[ $0 -eq 0 ] && grep -q "^Viewer\." <<<"$1" && ! grep -q "passed" <<<"$1" && [ "$2" = "$3" ]' \
  "$rc" "$out" "$before" "$(sum)"
kit "$top" --help
check "help: exit 0, no pass count, results.xml untouched" \
  bash -c '[ $0 -eq 0 ] && ! grep -q "passed" <<<"$1" && [ "$2" = "$3" ]' "$rc" "$out" "$before" "$(sum)"
kit "$top" NoSuchScenario
check "no match: exit 1, says so, no pass count, results.xml untouched" \
  bash -c '[ $0 -eq 1 ] && grep -q "no scenario matches" <<<"$1" && ! grep -q "passed" <<<"$1" && [ "$2" = "$3" ]' \
  "$rc" "$out" "$before" "$(sum)"
kit "$top" VIEWER.nocapture --gtest_list_tests
check "the filter ignores case" grep -q "NoCaptureOnTheClipboard" <<<"$out"

echo "=== refused beside an open oscilloscope application"
start_sim "$work/sim1.log"
kit "$top"
echo "$out" | tail -4
check "refused: exit 2, nothing sent, results.xml untouched" \
  bash -c '[ $0 -eq 2 ] && grep -q "close the" <<<"$1" && [ -z "$2" ] && [ "$3" = "$4" ]' \
  "$rc" "$out" "$(sent_after_ready "$work/sim1.log")" "$before" "$(sum)"
kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null

echo "=== two kits at once"
kit_in_background "$top" "$work/first.log" "Viewer.*"
wait_for_line "$work/first.log" '^(PASS|FAIL) '
kit "$top"
echo "$out" | tail -3
check "the second kit refuses at once: exit 2, results.xml untouched" \
  bash -c '[ $0 -eq 2 ] && grep -q "Another self-test is running" <<<"$1" && [ "$2" = "$3" ]' \
  "$rc" "$out" "$before" "$(sum)"
wait "$kit_pid"; rc=$?
tail -2 "$work/first.log"
check "the first kit runs on undisturbed (exit 0)" [ $rc -eq 0 ]

echo "=== an oscilloscope application appearing mid-run"
# The first scenario drives the kit's own scopesim; the application
# appears once it has ended. The rest use the clipboard only, so whatever
# reaches the application can only come from the kit not stopping (a tool
# already sending when a window appears cannot be called back, and on a
# busy machine that would make the check a race).
kit_in_background "$top" "$work/stopped.log" "Console.AnswersAreAppliedToTheRunningApplication:Viewer.*"
wait_for_line "$work/stopped.log" '^(PASS|FAIL) '
start_sim "$work/sim2.log"
wait "$kit_pid"; rc=$?
tail -5 "$work/stopped.log"
check "stopped: exit 2, names the application's process, nothing sent to it" \
  bash -c '[ $0 -eq 2 ] && grep -q "^STOPPED: .*scopesim.exe" "$1" && grep -q " not run" "$1" && [ -z "$2" ]' \
  "$rc" "$work/stopped.log" "$(sent_after_ready "$work/sim2.log")"
check "the results of the scenarios run before are kept" grep -q 'result="completed"' "$results"
check "nothing of the kit's left running" nothing_left "$sim_pid"
kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null

echo "=== another debug-output viewer listening"
"$WINE" "$top/selftest/selftest.exe" --listen-debug-output > "$work/listener.log" 2>&1 &
listener=$!
wait_for_line "$work/listener.log" '^listening'
kit "$top" "Trace.*:Drive.TheTraceSaysWhy:Viewer.ScopeclipMissing:Viewer.NoCapture*"
echo "$out" | grep -E "^(SKIP|FAIL)|skipped" | head -12
check "the scenarios that need the channel are skipped with the reason, exit 0" \
  bash -c '[ $0 -eq 0 ] && grep -qE "^[1-9][0-9]* passed, 0 failed, [2-9][0-9]* skipped" <<<"$1" && grep -q "another debug-output viewer" <<<"$1"' \
  "$rc" "$out"
kill "$listener" 2>/dev/null; wait "$listener" 2>/dev/null

echo "=== Ctrl+C mid-run"
# selftest.exe itself (a batch file would ask whether to end it): Wine
# hands SIGINT to the console's handlers as Ctrl+C.
before_ctrlc=$(sum)
(cd "$top/selftest" && exec "$WINE" selftest.exe "Viewer.*:Examples.*") > "$work/ctrlc.log" 2>&1 &
kit_pid=$!
wait_for_line "$work/ctrlc.log" '^(PASS|FAIL) '
kill -INT "$kit_pid"
wait "$kit_pid"; rc=$?
tail -3 "$work/ctrlc.log"
check "stopped: exit 2, says so, the scenarios run so far reported, the rest not run" \
  bash -c '[ $0 -eq 2 ] && grep -q "^STOPPED: stopped by Ctrl+C" "$1" && grep -qE "^[0-9]+ passed, .* [1-9][0-9]* not run" "$1" && grep -q "result=\"completed\"" "$2" && [ "$3" != "$4" ]' \
  "$rc" "$work/ctrlc.log" "$results" "$before_ctrlc" "$(sum)"
check "nothing of the kit's left running" nothing_left

echo "=== foreign libraries: another DLL as scopeclip.dll, a scopedrive.dll without exports"
foreign=$(unpack "$work/foreign")
cp "$foreign/scopedrive.dll" "$foreign/scopeclip.dll"
cp "$foreign/selftest/fixtures/noexports.dll" "$foreign/scopedrive.dll"
kit "$foreign" "Viewer.NoCapture*:Viewer.TheLibraryUsedDirectly:Drive.Levels*:Trace.AReading*"
echo "$out" | grep -E "^(PASS|FAIL)|crashed|passed" | head -40
check "no crash: exit 1 and the summary" bash -c '[ $0 -eq 1 ] && grep -qE "^[0-9]+ passed, [1-9][0-9]* failed" <<<"$1"' "$rc" "$out"
check "a report with the scenarios" grep -q '<testcase' "$foreign/selftest/results.xml"
left_temp=$(find "$WINEPREFIX/drive_c" -maxdepth 7 -name "scopetools-selftest-*" -type d 2>/dev/null)
echo "$left_temp"
check "the temporary folders are removed" [ -z "$left_temp" ]
check "nothing of the kit's left running" nothing_left

echo "=== a broken scopedrive.dll"
broken=$(unpack "$work/broken")
head -c 1000 "$broken/scopedrive.dll" > "$work/cut.dll" && mv "$work/cut.dll" "$broken/scopedrive.dll"
kit "$broken" "Drive.Levels*:Console.AnswersAre*"
echo "$out" | tail -2
check "the kit fails: exit 1, 0 passed, 2 failed" bash -c '[ $0 -eq 1 ] && grep -qE "^0 passed, 2 failed" <<<"$1"' "$rc" "$out"

echo "=== a tool that never ends (a scopeclip.dll that hangs its caller)"
hung=$(unpack "$work/hung")
cp "$hung/selftest/fixtures/recclip.dll" "$hung/scopeclip.dll"
start=$(date +%s)
out=$(SCOPE_REC_HANG=1 E2E_SCENARIO_LIMIT=20 timeout 600 "$WINE" cmd /c \
      "$(winpath "$hung")\\selftest\\selftest.cmd" "Viewer.NoCapture*:Viewer.TheLibraryUsedDirectly:Drive.NoApplication" 2>&1)
rc=$?
took=$(( $(date +%s) - start ))
echo "$out" | grep -E "^(PASS|FAIL)|limit|passed"
echo "($took s)"
check "each hung scenario fails at its limit, the run goes on: exit 1, 1 passed, 2 failed" \
  bash -c '[ $0 -eq 1 ] && [ "$(grep -c "ran past its limit of 20 s" <<<"$1")" -eq 2 ] && grep -qE "^1 passed, 2 failed" <<<"$1"' \
  "$rc" "$out"
check "the hung viewer was ended" nothing_left
echo "=== output into a file, past the scenarios that give the kit a console of its own"
# Last, in a session that has run GUI programs already (the first start of
# the application in a new Wine session can take long on a loaded machine).
# selftest.exe itself, not through cmd: the standard handles it starts
# with are the file's; each scenario's line and the summary reach it.
console_scenarios="Ctl.InterruptEndsWatchCleanly:Ctl.WatchIntoAFolderThatDisappears:Ctl.WatchCountsWhatItMisses"
(cd "$top/selftest" && exec timeout 900 "$WINE" selftest.exe "$console_scenarios") > "$work/tofile.out" 2> "$work/tofile.err"
rc=$?
cat "$work/tofile.out"
check "into a file: exit 0, the three lines, the summary" \
  bash -c '[ $0 -eq 0 ] && [ "$(grep -cE "^PASS " "$1")" -eq 3 ] && grep -q "^results: " "$1" && grep -qE "^3 passed, 0 failed, 0 skipped" "$1"' \
  "$rc" "$work/tofile.out"

exit $status
