// watch's command line and its rules (pure): DIR, what to store
// (--count, --as, --keep), what to measure (--measure, --limits, --scale,
// --unit, --stop-on-fail, --from-trigger), what it tells and how much it
// may keep (--ndjson, --quiet, --idle SECONDS, --stop-when-gone,
// --max-captures N, --max-bytes SIZE, --min-free SIZE, --when-full
// stop|rotate), and the start event's options object.
#pragma once
#include <cstdint>
#include <string>

#include <vector>

#include "ctl/cmdline.h"
#include "ctl/output/figures.h"
#include "ctl/output/mask.h"
#include "ctl/watch/budget.h"

namespace ctl {

// The option specs above, for a command's option table.
extern const OptionSpec kRunOptionSpecs[8];

struct RunOptions {
  bool ndjson = false;
  bool quiet = false;
  std::uint32_t idleMs = 0;  // 0: wait as long as it takes
  bool stopWhenGone = false;
  BudgetLimits budget;
};

// False with the usage message in *error.
bool ParseRunOptions(const ParsedArgs& args, RunOptions* out, std::string* error);

// The start event's "options" object: what was asked, defaults included
// (count: 0 for none; forms: the kForm* bits).
std::string OptionsJson(std::int32_t count, unsigned forms, bool keep, const RunOptions& o);

// watch's whole option table.
extern const OptionSpec kWatchOptionSpecs[18];

// What a run that measures adds to each capture: the figures as columns
// after the index's own and in the capture event (--measure; --limits
// implies it), the user's scale, the limits and their verdict.
struct Measuring {
  bool on = false;
  Scale scale;
  std::vector<Limit> limits;
  bool stopOnFail = false;
  // --mask FILE: its path as given, and the mask once read (watch reads
  // it before it takes anything).
  std::string maskPath;
  bool masked = false;
  Mask mask;
  // Whether each capture gets a verdict: from limits, a mask or both.
  bool Judged() const { return !limits.empty() || masked; }
  // The figure columns of the index header ("" when not measuring).
  std::string Columns() const { return on ? FiguresCsvHeader(scale, Judged(), masked) : std::string(); }
};

// An option's text as given, as UTF-8 (for the start event).
struct GivenText {
  bool given = false;
  std::string utf8;
};

struct WatchSettings {
  std::string dir;
  std::int32_t count = 0x7FFFFFFF;  // captures to take (--count), else all
  bool counted = false;             // --count was given
  unsigned forms = 0;               // kForm* bits, the .bin always among them
  bool keep = false;
  RunOptions run;
  Measuring measuring;
  bool fromTrigger = false;
  GivenText limits, scale, unit, mask;
};

// Reads watch's command line and checks the rules between its options;
// false with the usage message (without "watch: ") in *error. toUtf8
// turns what was typed (the system's code page) into UTF-8.
bool ParseWatchSettings(const ParsedArgs& args, std::string (*toUtf8)(const std::string&), WatchSettings* out,
                        std::string* error);

// The start event's "options" object of a watch run: OptionsJson and what
// it measures ("measure", "limits", "scale", "unit", "stop_on_fail",
// "from_trigger").
std::string StartOptionsJson(const WatchSettings& s);

}  // namespace ctl
