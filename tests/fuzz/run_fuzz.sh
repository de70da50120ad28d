#!/bin/bash
# Builds the report fuzzer with clang (libFuzzer + ASan + UBSan) and runs it
# for a bounded time. Usage: run_fuzz.sh <source root> <work folder> [seconds]
set -euo pipefail
src=$1; work=$2; seconds=${3:-30}
mkdir -p "$work/corpus"
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$src" "$src/tests/fuzz/report_fuzz.cpp" "$src/viewer/report.cpp" "$src/common/text.cpp" \
  -o "$work/report_fuzz"
# Seed: the worked example with size 40.
printf '\x28\x00\x00\x00\xf3\xc1\x00\x00abc\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00WAV\x00E1$\xf6\x01,\xff\x9c\xcd\xcc\xcc=\x00\x00\x00\xbf\x00\x00 A\xcd\xccL>\xd5\xe9\xf6B\x05\x00#\x01\x00\x7f\x80\xff' \
  > "$work/corpus/worked_example"
"$work/report_fuzz" -max_total_time="$seconds" -max_len=12000 -print_final_stats=1 \
  "$work/corpus" 2>&1 | tail -15
