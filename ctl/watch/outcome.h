// How a watch run ends (pure): every reason that applied, the one that
// sets the exit code, and the exit code. One precedence, shown by --help,
// written in the guide and given by the end event: what loses or fails to
// store data first, then failing captures, then the alarms, then an end as
// asked.
#pragma once
#include <string>
#include <vector>

namespace ctl {

enum class EndReason {
  kError,            // storing or taking failed (exit 4; 3 for the library)
  kBudget,           // a budget limit was reached (8)
  kLimits,           // captures failed their limits (6)
  kApplicationGone,  // --stop-when-gone (10)
  kIdle,             // --idle (7)
  kInterrupted,      // Ctrl+C, Ctrl+Break, the console closed (0; 5 when nothing was stored)
  kCount,            // --count reached (0)
};

// Reasons in the order of precedence, the first the strongest.
extern const EndReason kEndPrecedence[7];

// The end event's name for a reason ("error", "budget", "limits",
// "application gone", "idle", "interrupted", "count").
const char* EndReasonName(EndReason r);

struct Outcome {
  std::vector<EndReason> reasons;  // every reason that applied, in precedence order
  int code = 0;
  EndReason reason() const { return reasons.empty() ? EndReason::kCount : reasons.front(); }
};

// The end of a run from what happened: the reasons seen (any order,
// repeats allowed), whether the library was the error, and how many
// captures were stored (an interrupted run that stored none gives 5).
Outcome DecideOutcome(const std::vector<EndReason>& seen, bool libraryError, unsigned long long stored);

// What a run's end gathers as it happens: every reason that applied, and
// the end event's fields each brings (JSON text: ",\"error\":\"...\"").
class RunEnd {
 public:
  void Add(EndReason why, const std::string& fieldsJson = std::string()) {
    seen_.push_back(why);
    fields_ += fieldsJson;
  }
  void AddFields(const std::string& fieldsJson) { fields_ += fieldsJson; }
  bool Saw(EndReason why) const;
  Outcome Decide(bool libraryError, unsigned long long stored) const {
    return DecideOutcome(seen_, libraryError, stored);
  }
  // The end event's fields after its own: those gathered, then "reasons".
  std::string FieldsJson(const Outcome& outcome) const;

 private:
  std::vector<EndReason> seen_;
  std::string fields_;
};

// The closing line's text: "stored 12 captures, missed 0 in DIR", with
// ": 11 passed, 1 failed the limits" when captures were judged and
// " (interrupted)".
// against: what judged them ("the limits", "the mask").
std::string ClosingText(unsigned long long stored, unsigned long long missed, const std::string& dir, bool judged,
                        unsigned long passed, unsigned long failed, bool interrupted,
                        const char* against = "the limits");

}  // namespace ctl
