#include "ctl/watch/progress_win.h"

#include "ctl/console.h"
#include "ctl/trigger/kept_win.h"
#include "ctl/watch/budget.h"
#include "ctl/watch/events.h"
#include "ctl/watch/host.h"

namespace ctl {

Pulse::Pulse(Worker& worker, Spool& spool, RunLog& log, const std::string& dir, bool present)
    : worker_(worker), spool_(spool), log_(log), dir_(dir), present_(present) {}

bool Pulse::Beat(DWORD now, std::uint64_t missed, std::size_t lastMinute, bool stopWhenGone,
                 TriggerReading* trigger) {
  bool presentNow = false;
  *trigger = SeeTrigger(&presentNow);
  if (presentNow != present_) {
    present_ = presentNow;
    log_.Application(present_);
    if (!present_ && stopWhenGone) {
      log_.Warn("the oscilloscope application is gone (--stop-when-gone)");
      return false;
    }
    // A wait for the application, as for a held index: followers see one
    // kind of event for everything watch waits on.
    if (!present_) log_.Waiting("application", "its main window went away; watch waits for captures all the same");
    else log_.Resumed("application");
  }
  rate_.Add(now, worker_.storedNow());
  SayBehind(now);
  Heartbeat(missed, lastMinute);
  return true;
}

void Pulse::Heartbeat(std::uint64_t missed, std::size_t lastMinute) {
  ctl::Heartbeat h;
  h.stored = worker_.storedNow();
  h.missed = missed;
  h.lastMinute = lastMinute;
  h.queued = spool_.waiting();
  h.freeKnown = FreeBytes(dir_, &h.freeBytes);
  log_.Beat(h);
}

// Says loudly when storing falls more than a minute behind taking.
void Pulse::SayBehind(std::uint32_t now) {
  const std::uint64_t taken = worker_.currentTaken();
  const std::uint64_t clock = NowFileTime();
  const std::uint64_t ageS = taken == 0 || clock < taken ? 0 : (clock - taken) / 10000000u;
  switch (behind_.Check(now, taken != 0, ageS)) {
    case BehindAlarm::Say::kNothing:
      return;
    case BehindAlarm::Say::kCaughtUp:
      log_.Warn("storing caught up: nothing waits in " + spool_.path());
      log_.Resumed("storing");
      return;
    case BehindAlarm::Say::kBehind:
      break;
  }
  const std::uint64_t waiting = spool_.waiting(), bytes = spool_.waitingBytes();
  log_.Warn("storing is behind: " + std::to_string(waiting) + " captures (" + SizeText(bytes) + ") wait in " +
            spool_.path() + ", the oldest taken " + std::to_string(ageS) +
            " s ago; they are safe there. For streams this fast: fewer forms (--as bin), a faster disk, "
            "or a new folder for each shift instead of " + dir_);
  log_.Behind(waiting, bytes, ageS);
}

bool Pulse::Drain(std::uint64_t missed, bool interrupted, long interruptsSeen) {
  const std::uint64_t waiting = spool_.waiting();
  // Nothing to wait for, or storing has stopped already (a failure, said
  // at the end).
  if (waiting == 0 || worker_.failing() || WaitForSingleObject(worker_.thread(), 0) == WAIT_OBJECT_0) return false;
  const std::string eta = TimeLeftText(waiting, rate_.PerSecond());
  log_.Note("storing the " + std::to_string(waiting) + (waiting == 1 ? " capture" : " captures") +
            " still to be stored" + (eta.empty() ? "" : " (" + eta + ")") + "; Ctrl+C" +
            (interrupted ? " again" : "") + " stops at once, and the rest waits in " + spool_.path() +
            " for the next watch in " + dir_);
  worker_.Drain();
  DWORD closingSince = Closing() ? GetTickCount() : 0;
  DWORD lastBeat = GetTickCount();
  for (;;) {
    HANDLE handles[2] = {worker_.thread(), EachInterruptEvent()};
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, 250);
    const DWORD now = GetTickCount();
    if (r == WAIT_OBJECT_0) return false;
    if (Closing() && closingSince == 0) closingSince = now;
    // Counted, not only signalled: a second Ctrl+C that came before the
    // drain began counts too.
    const bool again = InterruptCount() > interruptsSeen && !Closing();
    // Windows ends a closing console's process about 5 s after the event:
    // the end event is written before that.
    if (again || (closingSince != 0 && now - closingSince >= 3000)) {
      worker_.StopNow();
      log_.Warn(std::string(again ? "Ctrl+C" : "the console closes") +
                ": stopping after the capture being stored; the rest stays in " + spool_.path() +
                " and is stored by the next watch in " + dir_);
      return true;
    }
    if (now - lastBeat >= 1000) {
      lastBeat = now;
      rate_.Add(now, worker_.storedNow());
      Heartbeat(missed, 0);
    }
  }
}

}  // namespace ctl
