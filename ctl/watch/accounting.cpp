#include "accounting.h"

namespace ctl {

std::uint32_t Accounting::Look(Found found, bool changed) {
  std::uint64_t explained = 0;
  switch (found) {
    case Found::kUnknown:
    case Found::kLeft:
      // The changes stay to be explained by a later look (the capture left
      // there is one of them).
      return 0;
    case Found::kTaken:
      ++taken_;
      explained = 1;
      // Taken before its placement's notification came.
      if (carried_ == 0 && changed) ++expected_;
      break;
    case Found::kNotCapture:
    case Found::kEmptyForeign:
      explained = 1;
      break;
    case Found::kEmptyOwn:
      break;
  }
  const std::uint64_t misses = carried_ > explained ? carried_ - explained : 0;
  carried_ = 0;
  missed_ += misses;
  return static_cast<std::uint32_t>(misses);
}

}  // namespace ctl
