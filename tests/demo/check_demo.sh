#!/bin/bash
# The README's first command as a new user runs it: scripts/demo without a
# display of one's own must end with exit code 0, leave its screenshots and
# the report, and leave no Xvfb or Wine process of its own running.
#   check_demo.sh <source root>
set -u
root=$(realpath "$1")
# Live Xvfb and wineserver processes (an exited one may linger as a zombie
# until it is reaped; it runs nothing).
procs() { ps -eo pid=,stat=,comm= | awk '$2 !~ /Z/ && ($3 == "Xvfb" || $3 ~ /^wineserver/) {print $1}'; }
before=$(procs | sort)
env -u DISPLAY bash "$root/scripts/demo" > /tmp/scope-demo.log 2>&1
rc=$?
tail -5 /tmp/scope-demo.log
status=0
[ $rc -eq 0 ] || { echo "FAIL: scripts/demo exit code $rc"; status=1; }
for f in report.txt 01-scopesim-start.png 06-report.png; do
  [ -s "$root/out/demo/$f" ] || { echo "FAIL: out/demo/$f missing"; status=1; }
done
sleep 1
left=$(comm -13 <(echo "$before") <(procs | sort))
[ -z "$left" ] || { echo "FAIL: left running: $(ps -o pid=,comm= -p $left | tr '\n' ' ')"; status=1; }
[ $status -eq 0 ] && echo "ok: the demo ended with exit code 0 and left nothing running"
exit $status
