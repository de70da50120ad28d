// libFuzzer target: any bytes replayed as watch's spool, and read as an
// index and an event log. Invariants: never a crash; every record read is
// bytes that are in the input, whole, with its checksum (encoding it again
// gives exactly the input's bytes there), records in order and inside the
// input; every sequence the readers report is written in the input; a
// recovery plan over the bytes as index and journal appends only whole
// lines of the journal.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "ctl/watch/events.h"
#include "ctl/watch/journal.h"
#include "ctl/watch/recovery.h"
#include "ctl/watch/spool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ctl::MemorySpool source(bytes);
  std::vector<std::uint8_t> buffer;
  std::uint64_t at = 0, lost = 0, read = 0;
  for (;;) {
    ctl::SpoolEntry e;
    const ctl::SpoolStep step = ctl::NextSpoolRecord(source, at, size, &buffer, &e);
    lost += step.skipped;
    if (step.read != ctl::SpoolRead::kRecord) break;
    Check(step.at >= at && step.at == at + step.skipped && step.next > step.at && step.next <= size);
    const std::string again = ctl::SpoolRecord(e.kind, e.sequence, e.count, e.taken, e.format, e.formatName,
                                               e.data, e.size);
    Check(again == bytes.substr(static_cast<std::size_t>(step.at), static_cast<std::size_t>(step.next - step.at)));
    read += step.next - step.at;
    at = step.next;
  }
  Check(read + lost == size);
  for (std::uint32_t n : ctl::IndexedSequences(bytes)) Check(bytes.find(std::to_string(n) + ",") != std::string::npos);
  std::vector<std::uint64_t> written;  // the numbers after "sequence": in the input
  for (std::size_t at = 0; (at = bytes.find("\"sequence\":", at)) != std::string::npos;) {
    at += 11;
    std::uint64_t n = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && n <= 0xFFFFFFFFu) n = n * 10 + (bytes[at++] - '0');
    written.push_back(n);
  }
  for (std::uint32_t n : ctl::CaptureEventSequences(bytes)) {
    bool found = false;
    for (std::uint64_t w : written) found |= w == n;
    Check(found);
  }
  const ctl::RecoveryPlan plan = ctl::PlanRecovery(bytes, bytes, {}, {}, {{1, 1}, {2, 3}}, 3);
  for (std::size_t at = 0, end; (end = plan.journalLines.find('\n', at)) != std::string::npos; at = end + 1)
    Check(bytes.find(plan.journalLines.substr(at, end + 1 - at)) != std::string::npos);
  for (std::uint32_t n : {1u, 2u, 12u}) {
    const std::string t = ctl::IndexedTime(bytes, n);
    Check(t.empty() || bytes.find(std::to_string(n) + "," + t + ",") != std::string::npos);
  }
  return 0;
}
