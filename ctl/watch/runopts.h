// watch's options for what it tells and how much it may keep (pure):
// --ndjson, --quiet, --idle SECONDS, --stop-when-gone, --max-captures N,
// --max-bytes SIZE, --min-free SIZE, --when-full stop|rotate.
#pragma once
#include <cstdint>
#include <string>

#include "ctl/cmdline.h"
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

}  // namespace ctl
