#include "ctl/watch/taker_win.h"

#include "ctl/capture/capture.h"
#include "ctl/console.h"
#include "ctl/watch/host.h"
#include "ctl/watch/spool.h"

namespace ctl {

Taker::Taker(ClipLibrary& library, Spool& spool, Worker& worker, RunLog& log, bool keep,
             std::uint32_t firstSequence)
    : library_(library),
      spool_(spool),
      worker_(worker),
      log_(log),
      keep_(keep),
      nextSequence_(firstSequence),
      lastTake_(GetTickCount()),
      lastTakeUtc_(NowUtc()) {}

bool Taker::Start(std::string* error) {
  if (!notifier_.Start()) {
    *error = "cannot watch the clipboard: " + ErrorText(GetLastError());
    return false;
  }
  lastLook_ = GetClipboardSequenceNumber();
  accounting_.CountFrom(lastLook_);
  return true;
}

void Taker::Stop() {
  notifier_.Stop();
  SpoolMisses();
}

std::size_t Taker::LastMinute(DWORD now) {
  while (!lastMinute_.empty() && now - lastMinute_.front() >= 60000) lastMinute_.pop_front();
  return lastMinute_.size();
}

// Misses go into the spool as soon as they are counted, before the capture
// that comes after them.
void Taker::SpoolMisses() {
  if (missedToSpool_ == 0) return;
  const std::string record = SpoolRecord(SpoolKind::kMiss, 0, static_cast<std::uint32_t>(missedToSpool_),
                                         NowFileTime(), 0, std::string(), nullptr, 0);
  std::string ignored;
  if (spool_.Append(record, &ignored)) {
    missedToSpool_ = 0;
    worker_.Wake();
  }
}

// numbers: the clipboard's sequence numbers around the look, which place a
// miss whose notification comes late.
void Taker::Looked(Accounting::Found found, bool changed, Accounting::Numbers numbers) {
  missedToSpool_ += accounting_.Look(found, changed, numbers);
  lookedAtEmpty_ = found == Accounting::Found::kTaken || found == Accounting::Found::kEmptyOwn ||
                   found == Accounting::Found::kEmptyForeign;
  lastLook_ = GetClipboardSequenceNumber();
  SpoolMisses();
}

Taker::Step Taker::Look(DWORD waitMs) {
  const DWORD wait = again_ && kHeldRetryMs < waitMs ? kHeldRetryMs : waitMs;
  const ClipboardNotifier::Wait w = notifier_.WaitForChange(wait, worker_.endEvent());
  if (w == ClipboardNotifier::kInterrupted) return Step::kInterrupted;
  if (w == ClipboardNotifier::kSignalled) return Step::kSignalled;
  if (w == ClipboardNotifier::kTimeout && !again_) return Step::kTimeout;
  // The number read right after the notifications tells how far one
  // placement moves it.
  accounting_.Notified(notifier_.TakeNotes(), GetClipboardSequenceNumber());
  if (w == ClipboardNotifier::kChanged) clipboard_.Changed();
  again_ = false;
  return Take();
}

Taker::Step Taker::Take() {
  if (CountClipboardFormats() == 0) {  // emptied, by us or anyone
    // Looked at again while holding it, so that nothing changes between
    // the look and the number. Another program holding it is in the
    // middle of a change (emptied, not yet filled): that change is
    // explained by the look its notification brings, not by this one
    // (which would take the place of a capture it overwrote).
    if (!OpenClipboard(OwnWindow())) {
      Looked(Accounting::Found::kUnknown);
      lookedAtEmpty_ = true;
      return Step::kLooked;
    }
    const bool empty = CountClipboardFormats() == 0;
    const DWORD sequence = GetClipboardSequenceNumber();
    CloseClipboard();  // unchanged: no notification
    if (empty) {
      Looked(sequence == afterOwnTake_ ? Accounting::Found::kEmptyOwn : Accounting::Found::kEmptyForeign, false,
             {sequence, sequence});
      return Step::kLooked;
    }
  }
  if (ownSequence_ != 0 && GetClipboardSequenceNumber() == ownSequence_) {
    Looked(Accounting::Found::kEmptyOwn, false, {ownSequence_, ownSequence_});  // its own put-back
    return Step::kLooked;
  }
  Capture capture;
  const DWORD beforeTake = GetClipboardSequenceNumber();
  const bool changed = lookedAtEmpty_ || beforeTake != lastLook_;
  const ctl::Take take = library_.TakeCapture(10, &capture, &error_);
  const std::uint64_t takenAt = NowFileTime();
  if (take != ctl::Take::kTaken) {
    if (take == ctl::Take::kNone) {
      // Held, or something there that the take did not get (held for the
      // take's attempts, or not a capture): looked at again before it
      // explains a change, so that a capture is not explained twice.
      error_.clear();
      again_ = clipboard_.LookAgain();
      if (again_ && !clipboard_.held()) accounting_.Doubt();  // not a capture, it seems
      const DWORD number = GetClipboardSequenceNumber();
      Looked(clipboard_.held() || again_ ? Accounting::Found::kUnknown : Accounting::Found::kNotCapture, false,
             {number, number});
      return Step::kLooked;
    }
    log_.Warn(error_);
    libraryError_ = take == ctl::Take::kLibrary;
    return Step::kFailed;
  }
  accounting_.OwnChange();
  afterOwnTake_ = GetClipboardSequenceNumber();
  if (capture.size <= 0) {
    // No record (the clipboard emptied by another program between the
    // change and the take leaves a format without data): nothing to store
    // or index.
    Looked(Accounting::Found::kNotCapture, false, {afterOwnTake_, afterOwnTake_});
    log_.Warn("took a capture of 0 bytes (no record: another program emptied the clipboard "
              "meanwhile): not stored");
    return Step::kLooked;
  }
  // Something there again already: placed after the take (the number read
  // after the take counts it too).
  const bool filledAfter = CountClipboardFormats() != 0;
  Looked(Accounting::Found::kTaken, changed, {beforeTake, afterOwnTake_, filledAfter});
  // Taken means in the spool: appended whole before it counts.
  // With the trigger settings seen last, in one write.
  const std::string record =
      SpoolRecord(SpoolKind::kTrigger, nextSequence_, 0, takenAt, 0, std::string(),
                  reinterpret_cast<const std::uint8_t*>(trigger_.data()), static_cast<std::uint32_t>(trigger_.size())) +
      SpoolRecord(SpoolKind::kCapture, nextSequence_, 0, takenAt, capture.format, capture.formatName, capture.bytes,
                  static_cast<std::uint32_t>(capture.size));
  if (!spool_.Append(record, &error_)) {
    log_.Warn(error_);
    // Back where it came from (or into a recovery file, named on stderr).
    log_.Warn("");
    RescueCapture(capture, "");
    return Step::kFailed;
  }
  ++nextSequence_;
  worker_.Wake();
  lastTake_ = GetTickCount();
  lastTakeUtc_ = UtcOfFileTime(takenAt);
  lastMinute_.push_back(lastTake_);
  if (keep_) {
    DWORD sequence = 0;
    if (PutBackOnClipboard(capture, &sequence) == PutBack::kPlaced) {
      ownSequence_ = sequence;
      accounting_.OwnChange();
      accounting_.CountFrom(sequence);
    }
  }
  ++taken_;
  return Step::kTaken;
}

}  // namespace ctl
