#!/bin/bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one,
# either for a time or for a number of executions, printing executions and
# findings per target. A finding fails the run (exit 1) and leaves its input
# in the work folder.
#   run_fuzz.sh <source root> <work folder> <seconds|Nruns> [target...]
# Targets: report writers answer clip drive figures spool text review (default: all). "10000000runs" runs each
# target until it has executed that many inputs.
set -uo pipefail
src=$1; work=$2; budget=${3:-30}; shift 3 || shift $#
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(report writers answer clip drive figures spool text review)
mkdir -p "$work"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$src")
declare -A sources=(
  [report]="tests/fuzz/report_fuzz.cpp viewer/report.cpp common/text.cpp"
  [writers]="tests/fuzz/writers_fuzz.cpp viewer/report.cpp common/text.cpp ctl/output/quoting.cpp ctl/output/record.cpp ctl/output/writers.cpp ctl/output/plot.cpp ctl/output/mask.cpp ctl/output/figures.cpp"
  [answer]="tests/fuzz/answer_fuzz.cpp console/answer.cpp"
  [figures]="tests/fuzz/figures_fuzz.cpp ctl/output/figures.cpp ctl/output/quoting.cpp ctl/output/record.cpp ctl/output/writers.cpp ctl/output/plot.cpp ctl/output/mask.cpp viewer/report.cpp common/text.cpp"
  [clip]="tests/fuzz/clip_fuzz.cpp cliplib/clipcore.cpp common/trace.cpp common/text.cpp"
  [spool]="tests/fuzz/spool_fuzz.cpp ctl/watch/spool.cpp ctl/watch/journal.cpp ctl/trigger/trigger_settings.cpp scopelib/drivecore.cpp common/trace.cpp ctl/watch/recovery.cpp ctl/cmdline.cpp ctl/watch/events.cpp ctl/watch/budget.cpp ctl/output/quoting.cpp ctl/output/record.cpp ctl/output/writers.cpp ctl/output/plot.cpp ctl/output/mask.cpp ctl/output/figures.cpp viewer/report.cpp common/text.cpp"
  [text]="tests/fuzz/text_fuzz.cpp ctl/watch/events.cpp ctl/watch/budget.cpp ctl/output/quoting.cpp ctl/output/record.cpp ctl/output/writers.cpp ctl/output/plot.cpp ctl/output/mask.cpp ctl/output/figures.cpp viewer/report.cpp common/text.cpp"
  [review]="tests/fuzz/review_fuzz.cpp ctl/review/reading.cpp ctl/review/stats.cpp ctl/review/html.cpp ctl/cmdline.cpp ctl/output/quoting.cpp ctl/output/record.cpp ctl/output/writers.cpp ctl/output/plot.cpp ctl/output/mask.cpp ctl/output/figures.cpp viewer/report.cpp common/text.cpp"
  [drive]="tests/fuzz/drive_fuzz.cpp scopelib/drivecore.cpp common/trace.cpp common/text.cpp tests/unit/sim_windows.cpp"
)
for t in "${targets[@]}"; do
  files=()
  for f in ${sources[$t]}; do files+=("$src/$f"); done
  clang++ "${flags[@]}" "${files[@]}" -o "$work/${t}_fuzz" || { echo "FAIL: $t does not build"; exit 1; }
done
# Seed for the report: the worked example with size 40, format 0xC1F3, "abc".
mkdir -p "$work/corpus-report"
python3 - "$work/corpus-report/worked_example" <<'PY'
import struct, sys
record = bytes.fromhex("57415600453124F6012CFF9CCDCCCC3D000000BF00002041CDCC4C3ED5E9F64205002301007F80FF")
open(sys.argv[1], "wb").write(struct.pack("<iI", 40, 0xC1F3) + b"abc".ljust(50, b"\0") + record)
PY
# Seed for the writers: the worked example (40 bytes), named "abc".
mkdir -p "$work/corpus-writers"
python3 - "$work/corpus-writers/worked_example" <<'PY'
import sys
record = bytes.fromhex("57415600453124F6012CFF9CCDCCCC3D000000BF00002041CDCC4C3ED5E9F64205002301007F80FF")
open(sys.argv[1], "wb").write(bytes([40, 0]) + b"abc\0" + record)
PY
# Seed for the figures: dT 10 us, limits and a scale, a noisy square wave.
mkdir -p "$work/corpus-figures"
python3 - "$work/corpus-figures/square" <<'PY'
import struct, sys
text = b"pp=100:,frequency_hz=900:1100,duty=0.2:0.4,rise_s=:1e-4|0.02,-2.5"
samples = bytes((200 if i % 100 >= 70 else 0) ^ (i * 7 % 5) for i in range(1000))
open(sys.argv[1], "wb").write(struct.pack("<f", 1e-5) + bytes([len(text)]) + text + samples)
PY
# Seed for the spool: its head, a capture, a miss, a capture after its
# trigger settings, and a capture cut short.
mkdir -p "$work/corpus-spool"
python3 - "$work/corpus-spool/stream" <<'PY'
import struct, sys, zlib
def record(kind, seq, count, name, data):
    body = struct.pack("<IIIIQIII", 0x43455253, kind, seq, count, 0x01DB2F0A12345678, 0xC1F3, len(name), len(data)) + name + data
    return body + struct.pack("<I", zlib.crc32(body))
last = record(1, 9, 0, b"", bytes(range(200)))
open(sys.argv[1], "wb").write(b"SCOPESPL" + struct.pack("<Q", 16) + record(1, 7, 0, b"VARNIK", b"WAV\0" * 10)
                              + record(2, 0, 3, b"", b"") + record(3, 8, 0, b"", b"2 200 set 133489") + record(1, 8, 0, b"VARNIK", b"WAV\0")
                              + last[:-7] + b"\n1,2024-05-01T12:00:00.000Z,40\r\n")
PY
# Seed for the review readers: an index header with figures, a row, an
# event line.
mkdir -p "$work/corpus-review"
printf '%s\r\n%s\r\n%s\n' \
  "sequence,time_utc,size,format,format_name,Label,AtrLen,smpGrid,smpLen,smpTrig,dT,Delay,Attenuator,AmpRange,AmpMid,DigMode,ChanMode,samples,min,max,pp,mean,rms,ac_rms,frequency_hz,period_s,duty,rise_s,fall_s" \
  "7,2027-01-04T10:00:00.000Z,1036,49320,\"VARNIK, x\",CH1,0,8,1000,0,1e-06,0,1,5,0,0,0,1000,1,200,199,1.5,1.6,0.5,5000,0.0002,0.5,1e-05,1e-05" \
  '{"schema":1,"event":"missed","time_utc":"2027-01-04T10:00:01.000Z","station":"S\u00e9","run":"R","count":2,"options":{"a":[1,{"b":"}"}]}}' \
  > "$work/corpus-review/run"
case $budget in
  *runs) limit=(-runs="${budget%runs}") ;;
  *) limit=(-max_total_time="$budget") ;;
esac
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus-$t"
  start=$SECONDS
  (cd "$work" && "./${t}_fuzz" "${limit[@]}" -max_len=12000 -print_final_stats=1 "corpus-$t") \
    > "$work/$t.log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$')
  findings=0
  [ $rc -ne 0 ] && findings=1 && status=1
  printf "%-7s %12s executions in %5d s, %d finding(s)\n" "$t" "${runs:-?}" $((SECONDS - start)) $findings
  [ $rc -ne 0 ] && tail -40 "$work/$t.log"
done
exit $status
