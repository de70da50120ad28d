#include "ctl/watch/outcome.h"

#include <algorithm>

#include "ctl/exitcodes.h"
#include "ctl/output/quoting.h"

namespace ctl {

const EndReason kEndPrecedence[7] = {EndReason::kError, EndReason::kBudget,      EndReason::kLimits,
                                     EndReason::kApplicationGone, EndReason::kIdle,
                                     EndReason::kInterrupted, EndReason::kCount};

const char* EndReasonName(EndReason r) {
  switch (r) {
    case EndReason::kError: return "error";
    case EndReason::kBudget: return "budget";
    case EndReason::kLimits: return "limits";
    case EndReason::kApplicationGone: return "application gone";
    case EndReason::kIdle: return "idle";
    case EndReason::kInterrupted: return "interrupted";
    case EndReason::kCount: return "count";
  }
  return "error";
}

Outcome DecideOutcome(const std::vector<EndReason>& seen, bool libraryError, unsigned long long stored) {
  Outcome o;
  // Walking the table sorts the reasons and drops repeats: idle, error, idle becomes error, idle,
  // and error sets the code.
  for (EndReason r : kEndPrecedence)
    if (std::find(seen.begin(), seen.end(), r) != seen.end()) o.reasons.push_back(r);
  // Without a recorded reason the run counts as ended by its count, so reasons is never empty.
  if (o.reasons.empty()) o.reasons.push_back(EndReason::kCount);
  switch (o.reason()) {
    case EndReason::kError: o.code = libraryError ? kExitLibrary : kExitNotStored; break;
    case EndReason::kBudget: o.code = kExitBudget; break;
    case EndReason::kLimits: o.code = kExitLimits; break;
    case EndReason::kApplicationGone: o.code = kExitNotRunning; break;
    case EndReason::kIdle: o.code = kExitIdle; break;
    case EndReason::kInterrupted: o.code = stored == 0 ? kExitInterrupted : kExitDone; break;
    case EndReason::kCount: o.code = kExitDone; break;
  }
  return o;
}

bool RunEnd::Saw(EndReason why) const { return std::find(seen_.begin(), seen_.end(), why) != seen_.end(); }

std::string RunEnd::FieldsJson(const Outcome& outcome) const {
  std::string names;
  for (EndReason r : outcome.reasons) names += std::string(names.empty() ? "" : ",") + JsonString(EndReasonName(r));
  return fields_ + ",\"reasons\":[" + names + "]";
}

std::string ClosingText(unsigned long long stored, unsigned long long missed, const std::string& dir, bool judged,
                        unsigned long passed, unsigned long failed, bool interrupted, const char* against) {
  return "stored " + std::to_string(stored) + (stored == 1 ? " capture" : " captures") + ", missed " +
         std::to_string(missed) + " in " + dir +
         (judged ? ": " + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed " + against
                 : std::string()) +
         (interrupted ? " (interrupted)" : "");
}

}  // namespace ctl
