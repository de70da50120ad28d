#!/bin/bash
# The README's first command as a new user runs it: scripts/demo without a
# display of one's own must end with exit code 0, leave its screenshots,
# the report and scopectl watch's folder with one picture as PNG, and leave
# no Xvfb or Wine process of its own running.
#   check_demo.sh <source root>
set -u
root=$(realpath "$1")
# Every process the demo starts (Xvfb, wineserver, Wine's programs) carries
# a mark in its environment; others' Wine sessions on the same machine do
# not count. An exited process may linger as a zombie until it is reaped;
# it runs nothing.
mark="SCOPE_DEMO_RUN=$$.$(date +%s%N)"
procs() {
  ps -eo pid=,stat= | awk '$2 !~ /Z/ {print $1}' | while read -r pid; do
    tr '\0' '\n' 2>/dev/null < "/proc/$pid/environ" | grep -qx "$mark" && echo "$pid"
  done
}
env -u DISPLAY "$mark" bash "$root/scripts/demo" > /tmp/scope-demo.log 2>&1
rc=$?
tail -5 /tmp/scope-demo.log
status=0
[ $rc -eq 0 ] || { echo "FAIL: scripts/demo exit code $rc"; status=1; }
for f in report.txt 01-scopesim-start.png 06-report.png watch/index.csv 07-watch-capture-000005.png report.html \
         08-report.png; do
  [ -s "$root/out/demo/$f" ] || { echo "FAIL: out/demo/$f missing"; status=1; }
done
# watch stored the whole stream of 10 captures in every form, one index
# line each, and the picture rendered from one of them is a PNG.
for n in $(seq -f %06g 1 10); do
  for ext in bin csv json svg; do
    [ -s "$root/out/demo/watch/capture-$n.$ext" ] || { echo "FAIL: watch/capture-$n.$ext missing"; status=1; }
  done
done
lines=$(wc -l < "$root/out/demo/watch/index.csv" 2>/dev/null || echo 0)
[ "$lines" -eq 11 ] || { echo "FAIL: watch/index.csv has $lines lines, not a header and 10"; status=1; }
[ "$(head -c 8 "$root/out/demo/07-watch-capture-000005.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  { echo "FAIL: 07-watch-capture-000005.png is not a PNG"; status=1; }
sleep 1
left=$(procs)
[ -z "$left" ] || { echo "FAIL: left running: $(ps -o pid=,comm= -p $left | tr '\n' ' ')"; status=1; }
[ $status -eq 0 ] && echo "ok: the demo ended with exit code 0 and left nothing running"
exit $status
