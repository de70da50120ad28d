// Writes the event log of one watch run to stdout, through watch's own
// event writer, so that the central-store test loads exactly what watch
// writes: event_fixture STATION RUN CAPTURES.
// A start, CAPTURES captures (numbered 1 on; the second has a Label with a
// Latin-1 letter and a dT that is not a number), a missed event and an end.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ctl/capture/names.h"
#include "ctl/watch/events.h"
#include "tests/fixtures/worked_example.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: event_fixture STATION RUN CAPTURES\n");
    return 2;
  }
  const ctl::EventSource source{argv[1], argv[2]};
  const int captures = std::atoi(argv[3]);
  auto at = [](int second) { return ctl::UtcText(2024, 5, 1, 12, 0, second % 60, 250); };
  std::string out = ctl::EventLine("start", at(0), source)
                        .Text("folder", "D:\\lab\\run1")
                        .Raw("options", "{\"count\":null,\"as\":[\"bin\"]}")
                        .Text("version", "0.0.0")
                        .Finish();
  for (int n = 1; n <= captures; ++n) {
    std::vector<std::uint8_t> bytes(fixture::kWorkedExample, fixture::kWorkedExample + 40);
    if (n == 2) {
      const float nan = NAN;
      std::memcpy(&bytes[12], &nan, 4);
      bytes[0] = 0xE9;
    }
    const ctl::Record record{bytes.data(), 40, true, 0xC1F3, "VARNIK capture"};
    out += ctl::EventLine("capture", at(n), source)
               .Unsigned("sequence", static_cast<unsigned>(n))
               .TextList("files", {ctl::CaptureFileName(static_cast<unsigned>(n), "bin")})
               .Unsigned("bytes", 40)
               .RecordFields(record)
               .Finish();
    if (n == 1)
      out += ctl::EventLine("missed", at(n), source).Int("count", 1).Int("after", 1).Null("before").Finish();
  }
  out += ctl::EventLine("end", at(captures + 1), source)
             .Int("stored", captures)
             .Int("missed", 1)
             .Text("reason", "count")
             .Int("exit_code", 0)
             .Finish();
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
