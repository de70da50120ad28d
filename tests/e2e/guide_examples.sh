#!/bin/bash
# The guide's script examples run as a user runs them, so that they cannot
# go stale: each block that follows "From a batch file", "From Python",
# "Batch" or "Python:" in docs/guide.txt (the indented lines after the
# introduction's closing ":", up to the next blank line) is written to a
# file beside the tools of the release zip and run: the batch files under Wine's cmd, the Python ones by the host's
# Python, with "scopectl" on PATH as a command that runs the Windows
# scopectl.exe through Wine. Each runs with a capture (or the application)
# there and without, and must end with the exit code and the message the
# guide promises. The PowerShell examples need PowerShell: not run here.
#   guide_examples.sh <dist folder> <arch: win64> <source folder>
set -u
here=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "$1"); arch=$2; src=$(realpath "$3")
work=$(mktemp -d /tmp/scope-guide.XXXXXX)
source "$here/wine_session.sh"
sim_pid=""
stop_sim() { [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }; sim_pid=""; }
trap 'stop_sim; wine_session_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

status=0
check() {  # check <what> <condition...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; status=1; fi
}

# This tree's zip: dist/ may still hold zips of other versions.
zip="$dist/scopetools-$(python3 "$src/tools/version.py" name)-$arch.zip"
[ -f "$zip" ] || { echo "FAIL: no release zip for $arch in $dist"; exit 1; }
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unpacked"
top=$(dirname "$(find "$work/unpacked" -name scopectl.exe | head -n1)")

# The examples, numbered in the order of the guide: capture.cmd, capture.py
# (scopectl for scripts), trigger.cmd, trigger.py (the trigger from scripts).
python3 - "$src/docs/guide.txt" "$top" <<'PY'
import re, sys
lines = open(sys.argv[1], encoding='latin-1').read().split('\n')
found = {'cmd': [], 'py': []}
for i, line in enumerate(lines):
    kind = 'cmd' if re.match(r'^(From a batch file|Batch)\b', line) else \
           'py' if re.match(r'^(From Python|Python)\b', line) else None
    if kind is None:
        continue
    j = i  # the introduction ends with ":", then the example, indented
    while j < len(lines) and not lines[j].endswith(':'):
        j += 1
    j += 1
    while j < len(lines) and lines[j].strip() == '':
        j += 1
    block = []
    while j < len(lines) and lines[j].startswith('  '):
        block.append(lines[j][2:])
        j += 1
    found[kind].append(block)
names = ['capture', 'trigger']
assert len(found['cmd']) == 2 and len(found['py']) == 2, found
for kind, blocks in found.items():
    for name, block in zip(names, blocks):
        end = '\r\n' if kind == 'cmd' else '\n'
        with open(f'{sys.argv[2]}/{name}.{kind}', 'w', newline='') as f:
            f.write(end.join(block) + end)
PY
[ $? -eq 0 ] || { echo "FAIL: the guide's examples could not be extracted"; exit 1; }

mkdir -p "$work/bin"
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$WINE" "$top/scopectl.exe" > "$work/bin/scopectl"
chmod +x "$work/bin/scopectl"

wine_session_start "$work/prefix"

batch() {  # batch <name>: output in $out, exit code in $rc (run in the tools' folder)
  out=$(cd "$top" && timeout 300 "$WINE" cmd /c "$1.cmd" 2>&1); rc=$?
}
python() {  # python <name>: output in $out, exit code in $rc
  out=$(cd "$top" && PATH="$work/bin:$PATH" timeout 300 python3 "$1.py" 2>&1); rc=$?
}
start_sim() {  # start_sim [options]: scopesim as a user's application, until it is ready
  rm -f "$work/sim.log"
  "$WINE" "$top/substitute/scopesim.exe" --log "$(winpath "$work")\\sim.log" "$@" &
  sim_pid=$!
  for _ in $(seq 600); do grep -qx READY "$work/sim.log" 2>/dev/null && return 0; sleep 0.1; done
  echo "FAIL: scopesim did not start"; status=1
}

echo "=== the batch example of scopectl for scripts"
start_sim --copy
batch capture
check "with a capture: exit 0, capture.bin and capture.csv written" \
  bash -c '[ $0 -eq 0 ] && [ -s "$1/capture.bin" ] && head -n1 "$1/capture.csv" | grep -q "^index,time_s,value"' "$rc" "$top"
echo "$out"
batch capture
echo "$out"
check "without a capture (after its 30 s): exit 1 and says so" \
  bash -c '[ $0 -eq 1 ] && grep -q "No capture came within 30 seconds" <<<"$1" && ! grep -qi "not found" <<<"$1"' "$rc" "$out"
stop_sim

echo "=== the Python example of scopectl for scripts (the Windows scopectl through Wine)"
start_sim --copy
python capture
echo "$out"
check "with a capture: exit 0, prints Label, dT and the number of samples" \
  bash -c '[ $0 -eq 0 ] && grep -qE "^[^ ]* [-0-9.e]+ [0-9]+$" <<<"$1"' "$rc" "$out"
python capture
echo "$out"
check "without a capture: exit 1 and scopectl's message" \
  bash -c '[ $0 -eq 1 ] && grep -q "scopectl exit code 1: .*no capture on the clipboard" <<<"$1"' "$rc" "$out"

echo "=== the trigger examples, with the application running"
batch trigger
check "batch: exit 0, no complaint" bash -c '[ $0 -eq 0 ] && ! grep -qE "^(The|Start) " <<<"$1"' "$rc" "$out"
python trigger
check "Python: exit 0" [ "$rc" -eq 0 ]
check "the levels reached the application" grep -q "APPLIED level 240" "$work/sim.log"
stop_sim

echo "=== the trigger examples without the application"
batch trigger
echo "$out"
check "batch: exit 1, says the trigger could not be set" \
  bash -c '[ $0 -eq 1 ] && grep -q "The trigger could not be set" <<<"$1"' "$rc" "$out"
python trigger
echo "$out"
check "Python: exit 1, names the level and the exit code" \
  bash -c '[ $0 -eq 1 ] && grep -q "level 0: exit code 10" <<<"$1"' "$rc" "$out"
exit $status
