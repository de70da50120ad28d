// What watch shows while it runs and after its last take (Win32, thin
// over progress.h): once a second the application's presence, storing
// that falls behind and the heartbeat; after the last take, the drain of
// what is still to be stored.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "ctl/trigger/trigger_settings.h"
#include "ctl/watch/progress.h"
#include "ctl/watch/runlog.h"
#include "ctl/watch/spool_win.h"
#include "ctl/watch/worker_win.h"

namespace ctl {

class Pulse {
 public:
  // present: whether the application was there at the start.
  Pulse(Worker& worker, Spool& spool, RunLog& log, const std::string& dir, bool present);
  Pulse(const Pulse&) = delete;
  Pulse& operator=(const Pulse&) = delete;

  // Once a second while watch takes (missed: so far; lastMinute: captures
  // taken in the last minute). False when the application went away and
  // the run ends for it (stopWhenGone). *trigger gets the trigger settings
  // the application shows now, read with its presence.
  bool Beat(DWORD now, std::uint64_t missed, std::size_t lastMinute, bool stopWhenGone, TriggerReading* trigger);

  // After the last take: says how many captures are still to be stored
  // and about how long that takes, shows the heartbeat meanwhile, and
  // stops at once on another Ctrl+C than the `interruptsSeen` that came
  // (or when a closing console's time runs out), leaving the rest in the
  // spool. True when it stopped at once.
  bool Drain(std::uint64_t missed, bool interrupted, long interruptsSeen);

 private:
  void SayBehind(std::uint32_t now);
  void Heartbeat(std::uint64_t missed, std::size_t lastMinute);

  Worker& worker_;
  Spool& spool_;
  RunLog& log_;
  std::string dir_;
  bool present_;
  StoreRate rate_;
  BehindAlarm behind_;
};

}  // namespace ctl
