// libFuzzer target: any reported size, format, name bytes and record bytes
// must give a report that stays inside its buffer and reads nothing beyond
// the record and name buffers; the float text must equal exact printf.
// (scopectl's writers have their own target: writers_fuzz.cpp.)
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "check.h"
#include "common/text.h"
#include "viewer/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::int32_t reported;
  std::uint32_t format;
  std::memcpy(&reported, data, 4);
  std::memcpy(&format, data + 4, 4);
  data += 8;
  size -= 8;
  // Name buffer: exactly 51 bytes as in the viewer (its last byte stays 0).
  std::vector<char> name(scope::kNameBufferChars + 1, '\0');
  const std::size_t nameBytes = size < 50 ? size : 50;
  std::memcpy(name.data(), data, nameBytes);
  data += nameBytes;
  size -= nameBytes;
  // Sizes are folded into -2..12000 half the time so that the interesting
  // region is reached often.
  if (reported & 1) reported = (reported >> 1) % 12003 - 2;
  std::vector<std::uint8_t> record(scope::kRecordBufferSize, 0);
  std::memcpy(record.data(), data, size < record.size() ? size : record.size());

  std::vector<char> out(scope::kReportCapacity);
  const std::size_t n = scope::BuildReport(reported, format, name.data(), record.data(), out.data());
  if (n > out.size()) std::abort();
  static const char kEnd[] = "---------------------";
  if (std::memcmp(out.data() + n - (sizeof kEnd - 1), kEnd, sizeof kEnd - 1) != 0) std::abort();

  // The five header floats against exact printf.
  for (int offset = 12; offset < 32; offset += 4) {
    float f;
    std::memcpy(&f, record.data() + offset, 4);
    if (f != f) continue;  // NaN payload signs differ between printf versions
    for (int d : {3, 9}) {
      char ours[scope::kMaxNumberText], theirs[128];
      const char* end = scope::FixedText(f, d, ours);
      const int len = std::snprintf(theirs, sizeof theirs, "%.*f", d, static_cast<double>(f));
      if (end - ours != len || std::memcmp(ours, theirs, static_cast<std::size_t>(len)) != 0)
        std::abort();
    }
  }
  return 0;
}
