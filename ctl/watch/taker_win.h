// The taker (Win32): the main thread, which owns the notification window.
// Each Look() waits for one clipboard change (or a moment, while another
// program holds the clipboard), takes the capture it brings, so that the
// clipboard is let go at once, accounts for what changed meanwhile
// (Accounting), and appends the capture, and each miss it counts, to the
// spool with one write: only then is a capture taken. It never waits on
// storing.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>

#include "ctl/capture/clip.h"
#include "ctl/capture/notify.h"
#include "ctl/trigger/trigger_settings.h"
#include "ctl/watch/accounting.h"
#include "ctl/watch/runlog.h"
#include "ctl/watch/spool_win.h"
#include "ctl/watch/worker_win.h"

namespace ctl {

class Taker {
 public:
  // firstSequence: the number of the first capture taken (after every
  // capture in the folder and the spool); keep: each capture goes back on
  // the clipboard once it is in the spool.
  Taker(ClipLibrary& library, Spool& spool, Worker& worker, RunLog& log, bool keep, std::uint32_t firstSequence);
  Taker(const Taker&) = delete;
  Taker& operator=(const Taker&) = delete;

  // Starts listening (the first Look() looks at what is there already);
  // false with *error.
  bool Start(std::string* error);
  // Stops listening, and puts misses counted since the last capture into
  // the spool, so that they are said in order.
  void Stop();
  // The trigger settings seen last (once a second): each capture taken
  // from now on carries them into the spool.
  void SetTrigger(const TriggerReading& r) { trigger_ = EncodeReading(r); }

  enum class Step {
    kTaken,        // a capture is in the spool
    kLooked,       // a change that brought no capture to store
    kTimeout,      // waitMs passed without a change
    kInterrupted,  // Ctrl+C, Ctrl+Break, the console closes
    kSignalled,    // the worker ends the run (storing failed, --stop-on-fail)
    kFailed,       // taking or spooling failed: error(), said on stderr
  };
  // Waits at most waitMs for a change and takes what it brings.
  Step Look(DWORD waitMs);

  std::int32_t taken() const { return taken_; }
  // Misses this run counted, and those not in the spool (it failed).
  std::uint64_t missed() const { return accounting_.missed(); }
  std::uint64_t unspooledMisses() const { return missedToSpool_; }
  // When the last capture was taken (a tick; the start before the first),
  // and its time as text.
  DWORD lastTake() const { return lastTake_; }
  const std::string& lastTakeUtc() const { return lastTakeUtc_; }
  // Captures taken in the minute before now.
  std::size_t LastMinute(DWORD now);
  const std::string& error() const { return error_; }
  bool libraryError() const { return libraryError_; }

 private:
  // The accounting's look, with the clipboard's number after it.
  void Looked(Accounting::Found found, bool changed = false, Accounting::Numbers numbers = {});
  void SpoolMisses();
  Step Take();

  ClipLibrary& library_;
  Spool& spool_;
  Worker& worker_;
  RunLog& log_;
  bool keep_;
  std::uint32_t nextSequence_;
  ClipboardNotifier notifier_;
  Accounting accounting_;
  // Another program holds the clipboard with something on it (a
  // clipboard-history tool looking at a new capture, say): it sends no
  // notification when it lets go, so look again every kHeldRetryMs till then.
  HeldClipboard clipboard_;
  bool again_ = false;
  std::int32_t taken_ = 0;
  std::uint64_t missedToSpool_ = 0;  // misses counted and not yet in the spool
  DWORD ownSequence_ = 0;   // the clipboard's number after scopectl put a capture back
  DWORD afterOwnTake_ = 0;  // its number right after scopectl's last take
  // Whether what a take finds can be what the last look saw (a capture
  // there since watch started, one left or held, one a take failed on):
  // only a capture new since then has a notification of its own still to
  // come when none came before the take. After a take or an empty
  // clipboard, any capture is new; otherwise the clipboard's number tells
  // (read after the look, so that a doubt leaves it unchanged).
  DWORD lastLook_ = 0;
  bool lookedAtEmpty_ = false;
  DWORD lastTake_;
  std::string lastTakeUtc_;
  std::deque<DWORD> lastMinute_;  // when the captures of the last minute were taken
  std::string error_;
  std::string trigger_ = EncodeReading(TriggerReading());
  bool libraryError_ = false;
};

}  // namespace ctl
