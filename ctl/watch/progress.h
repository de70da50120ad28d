// How storing keeps up with taking (pure): the storing rate over the last
// minute, the time the rest takes at that rate, and when storing that
// falls behind is said (the Windows half, progress_win, says it and
// shows the drain).
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace ctl {

// Captures stored a second over the last minute, from the worker's count
// looked at once a second (tickMs: a millisecond tick that may wrap).
class StoreRate {
 public:
  void Add(std::uint32_t tickMs, std::uint32_t stored);
  double PerSecond() const;

 private:
  std::deque<std::pair<std::uint32_t, std::uint32_t>> seen_;
};

// "about 2 min 30 s" for the captures left at the rate seen ("" when no
// rate is known yet).
std::string TimeLeftText(std::uint64_t left, double perSecond);

// Storing more than a minute behind taking is said once, again every 10
// minutes while it stays behind, and its end once nothing waits.
class BehindAlarm {
 public:
  static constexpr std::uint64_t kBehindS = 60;
  static constexpr std::uint32_t kRepeatMs = 600000;
  enum class Say { kNothing, kBehind, kCaughtUp };
  // nowMs: a tick; waiting: whether a capture waits to be stored, ageS how
  // long ago the oldest waiting one was taken.
  Say Check(std::uint32_t nowMs, bool waiting, std::uint64_t ageS);

 private:
  bool said_ = false;
  std::uint32_t lastSaid_ = 0;
};

}  // namespace ctl
