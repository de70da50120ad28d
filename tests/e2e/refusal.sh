#!/bin/bash
# The kit refuses to run while an oscilloscope application is open: exit
# code 2, a message, and nothing sent to the application (its log shows no
# message after it was ready). Uses the release's scopesim as that
# application.   refusal.sh <unpacked folder>
set -u
source "$(dirname "$0")/wine_session.sh"
top=$(realpath "$1")
work=$(mktemp -d /tmp/scope-refusal.XXXXXX)
trap 'wine_session_stop; rm -rf "$work"' EXIT
wine_session_start "$work/prefix"
log="$work/sim.log"
"$WINE" "$top/substitute/scopesim.exe" --log "$(winpath "$work")\\sim.log" &
for _ in $(seq 200); do grep -q '^READY$' "$log" 2>/dev/null && break; sleep 0.1; done
out=$(SELFTEST_NO_PAUSE=1 timeout 300 "$WINE" cmd /c "$(winpath "$top")\\selftest\\selftest.cmd" 2>&1)
rc=$?
echo "$out"
after=$(sed -n '/^READY$/,$p' "$log" | tail -n +2)
if [ $rc -eq 2 ] && echo "$out" | grep -q "close the" && [ -z "$after" ]; then
  echo "ok: refused with exit code 2, nothing sent"
  exit 0
fi
echo "FAIL: exit code $rc; scopesim received: $after"
exit 1
