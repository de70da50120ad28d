#include "ctl/watch/progress.h"

namespace ctl {

void StoreRate::Add(std::uint32_t tickMs, std::uint32_t stored) {
  seen_.push_back({tickMs, stored});
  while (seen_.size() > 2 && tickMs - seen_.front().first > 60000) seen_.pop_front();
}

double StoreRate::PerSecond() const {
  if (seen_.size() < 2 || seen_.back().first == seen_.front().first) return 0;
  return (seen_.back().second - seen_.front().second) * 1000.0 / (seen_.back().first - seen_.front().first);
}

std::string TimeLeftText(std::uint64_t left, double perSecond) {
  if (perSecond <= 0) return std::string();
  const std::uint64_t s = static_cast<std::uint64_t>(left / perSecond + 0.5);
  if (s < 60) return "about " + std::to_string(s == 0 ? 1 : s) + " s";
  return "about " + std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

BehindAlarm::Say BehindAlarm::Check(std::uint32_t nowMs, bool waiting, std::uint64_t ageS) {
  if (!waiting || ageS <= kBehindS) {
    if (said_ && !waiting) {
      said_ = false;
      return Say::kCaughtUp;
    }
    return Say::kNothing;
  }
  if (said_ && nowMs - lastSaid_ < kRepeatMs) return Say::kNothing;
  said_ = true;
  lastSaid_ = nowMs;
  return Say::kBehind;
}

}  // namespace ctl
