#!/bin/bash
# The end-to-end layer on this host: unpacks a release zip and its self-test
# kit from dist/ into a fresh folder, runs the kit (run_kit.sh), then checks
# the kit itself: it fails when a library beside it is broken, and it
# refuses to run beside an open oscilloscope application.
#   test_kit.sh <dist folder> <arch: win64>
set -u
here=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "$1"); arch=$2
version=$(head -n1 "$here/../../VERSION")
work=$(mktemp -d /tmp/scope-kittest.XXXXXX)
trap 'rm -rf "$work"' EXIT

unpack() {  # unpack <folder>: the release, then the kit over it
  python3 - "$1" "$dist/scopetools-$version-$arch.zip" "$dist/scopetools-$version-$arch-selftest.zip" <<'PY'
import sys, zipfile
for z in sys.argv[2:]:
    zipfile.ZipFile(z).extractall(sys.argv[1])
PY
  echo "$1/scopetools-$version-$arch"
}

status=0
top=$(unpack "$work/kit")
echo "=== the kit against the release ($arch)"
"$here/run_kit.sh" "$top" || status=1
[ -f "$top/selftest/results.xml" ] && echo "results.xml: $(grep -c '<testcase' "$top/selftest/results.xml") test cases" \
  || { echo "FAIL: no selftest/results.xml"; status=1; }

if [ -z "${E2E_FILTER:-}" ]; then
  echo "=== the kit against a broken scopedrive.dll"
  broken=$(unpack "$work/broken")
  head -c 1000 "$broken/scopedrive.dll" > "$work/cut.dll" && mv "$work/cut.dll" "$broken/scopedrive.dll"
  out=$("$here/run_kit.sh" "$broken" "Drive.Levels*:Console.AnswersAre*" 2>&1)
  rc=$?
  echo "$out" | tail -4
  if [ $rc -eq 1 ] && echo "$out" | grep -qE '^0 passed, 2 failed'; then echo "ok: the kit fails"
  else echo "FAIL: expected exit 1 and '0 passed, 2 failed' (exit $rc)"; status=1; fi

  echo "=== the kit beside an open oscilloscope application"
  "$here/refusal.sh" "$top" || status=1
fi
exit $status
