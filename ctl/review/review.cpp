// The commands for the morning after a run: stats (the statistics of every
// figure, by settings) and report (one HTML file that needs nothing else).
#include <string>
#include <vector>

#include "ctl/capture/capture.h"
#include "ctl/capture/store.h"
#include "ctl/command.h"
#include "ctl/console.h"
#include "ctl/exitcodes.h"
#include "ctl/output/figures.h"
#include "ctl/review/report_win.h"
#include "ctl/review/stats.h"
#include "ctl/review/walk_win.h"
#include "ctl/watch/host.h"
#include "generated/buildversion.h"

namespace ctl {
namespace {

const OptionSpec kStatsOptions[] = {{"--as", true},   {"--limits", true}, {"--scale", true},
                                    {"--unit", true}, {"--since", true},  {"--until", true}};
const OptionSpec kReportOptions[] = {{"--html", true}, {"--limits", true}, {"--scale", true}, {"--unit", true},
                                     {"--title", true}, {"--since", true}, {"--until", true}};

// What both commands read of the command line: the inputs, the limits,
// the scale and the times. 0, or the usage error's exit code.
struct Asked {
  std::vector<std::string> inputs;
  std::vector<Limit> limits;
  Scale scale;
  WalkOptions walk;
};
int ReadAsked(const char* command, const ParsedArgs& args, Asked* a) {
  a->inputs = args.positional;
  if (a->inputs.empty()) return Usage(command, "needs DIR... (watch folders) or FILE... (.bin captures)");
  for (const std::string& p : a->inputs)
    if (p.empty()) return Usage(command, "an empty DIR or FILE '': name a folder or a capture file");
  std::string error;
  if (const std::string* spec = args.Value("--limits"))
    if (!ParseLimits(*spec, &a->limits, &error)) return Usage(command, error);
  if (const int code = ReadScaleOption(command, args, &a->scale)) return code;
  if (const std::string* t = args.Value("--since"))
    if (!ParseTimeBound(*t, false, &a->walk.since))
      return Usage(command, "--since " + Quoted(*t) + ": takes a UTC time YYYY-MM-DD[THH:MM[:SS[.mmm]]]");
  if (const std::string* t = args.Value("--until"))
    if (!ParseTimeBound(*t, true, &a->walk.until))
      return Usage(command, "--until " + Quoted(*t) + ": takes a UTC time YYYY-MM-DD[THH:MM[:SS[.mmm]]]");
  if (!a->walk.since.empty() && !a->walk.until.empty() && a->walk.until < a->walk.since)
    return Usage(command, "--until is before --since: no time lies between them");
  return kExitDone;
}

// Says each capture that fails the limits on stderr (the first 20, then
// how many more), as measure and watch do.
class FailingSaid : public RunObserver {
 public:
  explicit FailingSaid(const std::vector<std::string>& places) : places_(places) {}
  ~FailingSaid() override {
    if (failed_ > kSaid)
      Message("and " + std::to_string(failed_ - kSaid) + " more captures fail the limits");
  }
  void Capture(const CaptureFacts&, const CaptureRef& ref, const Figures&, const Verdict& v, const std::string&,
               const Record*) override {
    if (!v.judged || v.pass || ++failed_ > kSaid) return;
    std::string why;
    for (const std::string& w : v.why) why += (why.empty() ? "" : "; ") + w;
    const std::string where = places_.size() > 1 ? JoinPath(places_[ref.folder], ref.file) : ref.file;
    Message(where + " fails the limits: " + why);
  }
  void Event(const EventFacts&, std::size_t) override {}

 private:
  static constexpr std::uint64_t kSaid = 20;
  const std::vector<std::string>& places_;
  std::uint64_t failed_ = 0;
};

int Stats(const ParsedArgs& args) {
  const std::string* as = args.Value("--as");
  const std::string form = as != nullptr ? *as : "text";
  if (form != "text" && form != "csv" && form != "json")
    return Usage("stats", "--as " + Quoted(form) + ": takes text, csv or json");
  Asked a;
  if (const int code = ReadAsked("stats", args, &a)) return code;
  // Where each input's captures are: a folder, or a file's folder.
  std::vector<std::string> places;
  for (const std::string& i : a.inputs) places.push_back(PlaceOf(i));
  Statistics stats(a.scale, a.limits);
  {
    FailingSaid said(places);
    if (const int code = WalkRuns(a.inputs, a.walk, &stats, &said)) return code;
  }
  Sink out(FlushToStdout, nullptr);
  if (form == "text") {
    WriteStatsText(stats, places, out);
  } else if (form == "csv") {
    WriteStatsCsv(stats, places, out);
  } else {
    std::vector<std::string> utf8;
    for (const std::string& p : places) utf8.push_back(AnsiToUtf8(p));
    WriteStatsJson(stats, utf8, out);
  }
  if (!out.Finish()) {
    Message("cannot write to stdout: " + ErrorText(GetLastError()));
    return kExitNotStored;
  }
  if (stats.unread() > 0)
    Message(std::to_string(stats.unread()) + (stats.unread() == 1 ? " capture" : " captures") +
            " of the index not in the statistics: the .bin is gone (removed by a budget?) or cannot be read");
  return stats.judged() && stats.failed() > 0 ? kExitLimits : kExitDone;
}

int Report(const ParsedArgs& args) {
  const std::string* html = args.Value("--html");
  if (html == nullptr || html->empty()) return Usage("report", "needs --html FILE (the report to write)");
  Asked a;
  if (const int code = ReadAsked("report", args, &a)) return code;
  ReportInput input;
  input.title = args.Value("--title") != nullptr ? AnsiToUtf8(*args.Value("--title")) : std::string();
  input.version = SCOPE_BUILD_VERSION;
  input.limits = a.limits;
  return WriteReport(a.inputs, a.walk, *html, input, a.scale);
}

}  // namespace

const Command kStatsCommand = {"stats", kStatsOptions, sizeof kStatsOptions / sizeof *kStatsOptions, Stats};
const Command kReportCommand = {"report", kReportOptions, sizeof kReportOptions / sizeof *kReportOptions, Report};

}  // namespace ctl
