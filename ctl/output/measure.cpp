// The measure command: the figures of one capture, and a verdict against
// limits that a batch file can act on (exit code 6).
#include <string>
#include <vector>

#include "ctl/capture/capture.h"
#include "ctl/command.h"
#include "ctl/console.h"
#include "ctl/exitcodes.h"
#include "ctl/output/figures.h"
#include "ctl/output/maskcmd.h"
#include "ctl/watch/host.h"

namespace ctl {
namespace {

const OptionSpec kMeasureOptions[] = {{"--as", true},   {"--limits", true}, {"--scale", true}, {"--unit", true},
                                      {"--keep", false}, {"--wait", true},  {"--mask", true}};

int Measure(const ParsedArgs& args) {
  const std::string* as = args.Value("--as");
  const std::string form = as != nullptr ? *as : "text";
  if (form != "text" && form != "csv" && form != "json")
    return Usage("measure", "--as " + Quoted(form) + ": takes text, csv or json");
  // Everything the command line says is checked before a capture is taken.
  std::string error;
  std::vector<Limit> limits;
  if (const std::string* spec = args.Value("--limits"))
    if (!ParseLimits(*spec, &limits, &error)) return Usage("measure", error);
  Scale scale;
  if (const int code = ReadScaleOption("measure", args, &scale)) return code;
  Mask mask;
  bool masked = false;
  if (const int code = ReadMaskOption("measure", args, &mask, &masked)) return code;
  ClipLibrary library;
  Source source;
  Record record{};
  const int code = Obtain("measure", args, library, &source, &record);
  if (code != kExitDone) return code;
  const Figures raw = FiguresOf(record);
  Verdict verdict = Judge(Scaled(raw, scale), limits, scale);
  if (masked) JudgeMask(mask, record, &verdict);  // both must pass
  Sink out(FlushToStdout, nullptr);
  if (form == "text") WriteFiguresText(raw, scale, verdict, out);
  else if (form == "csv") WriteFiguresCsv(raw, scale, verdict, out);
  else WriteFiguresJson(raw, scale, verdict, out);
  const bool failed = !out.Finish();
  if (failed) Message("cannot write to stdout: " + ErrorText(GetLastError()));
  for (const std::string& why : verdict.why) Message(why.rfind("mask: ", 0) == 0 ? why : "limits: " + why);
  const int finished = Finish(source, args.Has("--keep"), failed, "");
  return finished == kExitDone && !verdict.pass ? kExitLimits : finished;
}

}  // namespace

const Command kMeasureCommand = {"measure", kMeasureOptions, sizeof kMeasureOptions / sizeof *kMeasureOptions, Measure};

}  // namespace ctl
