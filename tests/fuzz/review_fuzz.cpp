// libFuzzer target: any bytes read as stats and report read a folder: the
// first line as index.csv's header and every line as an index row and as
// an event line, a time bound from the first 24 bytes; the statistics of
// what was read written in every form and as a report. Invariants: never a
// crash; a row read gives a sequence from 1 to 2^32-1 and every setting; a
// time bound read is a stamp that reads back as a time; stats' JSON is
// strict JSON; the report holds no script.
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "ctl/review/html.h"
#include "ctl/review/reading.h"
#include "ctl/review/stats.h"
#include "json_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string stamp;
  double seconds = 0;
  if (ctl::ParseTimeBound(bytes.substr(0, 24), size % 2 == 0, &stamp))
    Check(stamp.size() == 24 && ctl::UtcSeconds(stamp, &seconds));
  std::vector<ctl::Limit> limits;
  std::string error;
  ctl::ParseLimits("max=:150,pp=1:", &limits, &error);
  ctl::Statistics stats(ctl::Scale(), limits);
  ctl::ReportData report;
  ctl::IndexColumns columns;
  std::size_t at = 0;
  for (int line = 0; at < bytes.size() && line < 200; ++line) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    const std::string text = bytes.substr(at, end - at);
    at = end + 1;
    const std::vector<std::string> fields = ctl::SplitCsvRow(text);
    if (line == 0) columns = ctl::ReadIndexHeader(text);
    ctl::CaptureFacts facts;
    if (ctl::ReadIndexRow(fields, columns, &facts)) {
      Check(facts.sequence != 0 && facts.settings.size() == ctl::kSettingCount);
      ctl::Figures shown;
      const ctl::CaptureRef ref{"capture.bin", facts.sequence, 0, facts.utc};
      const ctl::Verdict v = stats.AddCapture(facts, ref, &shown);
      report.Capture(ref, shown, v, false);
    }
    ctl::EventFacts e;
    if (ctl::ReadEventLine(text, &e)) {
      Check(!e.event.empty());
      stats.AddEvent(e);
      report.AddEvent(e, 0, 1);
    }
  }
  ctl::StringSink json, text, csv, html;
  ctl::WriteStatsJson(stats, {"D"}, json.sink);
  ctl::WriteStatsText(stats, {"D"}, text.sink);
  ctl::WriteStatsCsv(stats, {"D"}, csv.sink);
  json.sink.Finish();
  const char* p = json.text.data();
  const char* e = fuzzjson::JsonValue(p, p + json.text.size(), 0);
  Check(e != nullptr && fuzzjson::Space(e, p + json.text.size()) == p + json.text.size());
  ctl::ReportInput in;
  in.folders = {"D"};
  in.links = {""};
  in.limits = limits;
  ctl::WriteReportHtml(stats, report, in, std::string(), html.sink);
  html.sink.Finish();
  Check(html.text.find("<script") == std::string::npos);
  return 0;
}
