#include "ctl/watch/accounting.h"

namespace ctl {

std::uint32_t Accounting::Look(Found found, bool changed) { return Look(found, changed, Numbers()); }

// Placements since the last look that the number shows, the capture taken
// now included (0 where it cannot tell); *next: the number the next look
// counts from.
std::uint64_t Accounting::PlacedSince(Numbers n, std::uint32_t* next) {
  *next = n.after;
  if (n.before == 0 || n.after == 0 || from_ == 0 || doubt_) return 0;
  const std::uint32_t own = n.after - n.before;  // the take, and any placement around it
  if (own != 0 && (ownStep_ == 0 || own < ownStep_)) ownStep_ = own;
  const std::uint32_t seen = n.before - from_;
  if (carried_ == 1) LearnPlaceStep(seen);
  if (placeStep_ == 0 || ownStep_ == 0) return 0;
  std::uint32_t upTo = n.after;  // the number once watch emptied the clipboard
  // Whole placements after the take (the clipboard holds one again) are
  // counted from the next look on.
  if (n.filledAfter) upTo -= (own - ownStep_) / placeStep_ * placeStep_;
  std::uint32_t since = upTo - from_;
  if (since <= ownStep_) return 0;
  since -= ownStep_;
  // A part of a placement: one begun after the take, whose emptying the
  // number read after it saw; counted from the next look on.
  *next = upTo - since % placeStep_;
  return since / placeStep_;
}

std::uint32_t Accounting::Look(Found found, bool changed, Numbers numbers) {
  std::uint64_t explained = 0;
  std::uint32_t next = numbers.after;
  switch (found) {
    case Found::kUnknown:
    case Found::kLeft:
      // The changes stay to be explained by a later look (the capture left
      // there is one of them).
      return 0;
    case Found::kTaken: {
      ++taken_;
      explained = 1;
      // Placed, and not yet notified: counted here, their notifications
      // paid when they come.
      std::uint64_t late = PlacedSince(numbers, &next);
      late = late > carried_ ? late - carried_ : 0;
      if (late > paid_ + kMostLate) late = paid_ + kMostLate;
      if (late > 0) {
        carried_ += late;
        expected_ += late;
      } else if (carried_ == 0 && changed) {
        ++expected_;  // taken before its placement's notification came
      }
      break;
    }
    case Found::kNotCapture:
      explained = 1;
      break;
    case Found::kEmptyForeign:
      // The emptying, unless an earlier look saw this same emptiness (the
      // number unmoved since): then a notification that came late found
      // it, one of a placement another program took at once.
      explained = numbers.after != 0 && numbers.after == emptySeen_ ? 0 : 1;
      break;
    case Found::kEmptyOwn:
      break;
  }
  emptySeen_ = found == Found::kEmptyForeign || found == Found::kEmptyOwn ? numbers.after : 0;
  const std::uint64_t misses = carried_ > explained ? carried_ - explained : 0;
  carried_ = 0;
  paid_ = 0;
  doubt_ = false;
  from_ = next;
  missed_ += misses;
  return static_cast<std::uint32_t>(misses);
}

}  // namespace ctl
