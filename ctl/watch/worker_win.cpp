#include "ctl/watch/worker_win.h"

#include <algorithm>

#include "ctl/capture/names.h"
#include "ctl/capture/store.h"
#include "ctl/output/figures.h"
#include "ctl/watch/host.h"

namespace ctl {
namespace {

// "missed N captures", and why, for the stderr line that says where.
std::string MissedText(std::uint64_t n) { return "missed " + std::to_string(n) + (n == 1 ? " capture" : " captures"); }
const char kMissedWhy[] = " (overwritten or taken by another program before watch could take it)";

}  // namespace

Worker::Worker(Folder& folder, Spool& spool, unsigned forms, RunLog& log, const BudgetLimits& budget,
       FolderCaptures inFolder, const Measuring& measuring, std::vector<std::uint32_t> spooled)
    : spooled_(std::move(spooled)),
      folder_(folder),
      spool_(spool),
      forms_(forms),
      log_(log),
      budget_(budget),
      inFolder_(std::move(inFolder)),
      measuring_(measuring) {
  InitializeCriticalSection(&currentLock_);
  ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  end_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}
Worker::~Worker() {
  if (thread_ != nullptr) Join();
  CloseHandle(ready_);
  CloseHandle(end_);
  DeleteCriticalSection(&currentLock_);
}

bool Worker::Start(std::uint32_t first, std::uint64_t from, std::uint64_t replayEnd) {
  next_ = first;
  offset_ = from;
  replayEnd_ = replayEnd;
  for (const std::string& line : folder_.carried()) journal_.Add(line);
  thread_ = CreateThread(nullptr, 0, &Worker::Main, this, 0, nullptr);
  return thread_ != nullptr;
}


void Worker::Join() {
  Drain();
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}


DWORD WINAPI Worker::Main(void* self) {
  static_cast<Worker*>(self)->Work();
  return 0;
}
void Worker::SetCurrent(std::uint64_t t) {
  EnterCriticalSection(&currentLock_);
  current_ = t;
  LeaveCriticalSection(&currentLock_);
}

void Worker::Work() {
  std::vector<std::uint8_t> buffer;
  for (;;) {
    if (InterlockedCompareExchange(&stopNow_, 0, 0) != 0) break;
    SpoolEntry entry;
    const SpoolStep step = spool_.Next(offset_, &buffer, &entry);
    if (step.skipped > 0 && step.at >= replayEnd_) {
      // Damage in what this run appended (a failing disk): said once.
      log_.Warn(spool_.path() + ": " + std::to_string(step.skipped) +
                " damaged bytes passed over (they fail their checksum: no capture is stored from them)");
      log_.Lost(step.skipped, spool_.path());
    }
    if (step.read == SpoolRead::kDamaged) {
      offset_ = unmarked_ > 0 ? step.next : spool_.Stored(step.next, 0);
      continue;
    }
    if (step.read == SpoolRead::kRecord) {
      // The age of an earlier run's records says nothing of this run's pace.
      SetCurrent(step.at < replayEnd_ ? 0 : entry.taken);
      const Handled h = Handle(entry, step.at < replayEnd_);
      if (h == Handled::kNot) {
        SetEvent(end_);
        break;  // the record stays in the spool
      }
      if (entry.kind == SpoolKind::kTrigger) {
        // For the capture right after it; stored with it.
        offset_ = step.next;
        continue;
      }
      if (entry.kind == SpoolKind::kMiss) {
        // A miss stays in the spool until it is said, with the capture
        // after it: a kill before then leaves it to the next watch.
        offset_ = step.next;
        ++unmarked_;
        continue;
      }
      offset_ = spool_.Stored(step.next, 1 + unmarked_);
      unmarked_ = 0;
      if (h == Handled::kStoredEnd) {
        SetEvent(end_);
        break;
      }
      continue;
    }
    SetCurrent(0);
    if (journal_.count() > 0 && !FlushJournal()) {
      SetEvent(end_);
      break;
    }
    if (journal_.count() == 0) FinishEarlier();
    // Draining ends once nothing is after the last record read: a record
    // appended while the journal was flushed is stored first.
    if (InterlockedCompareExchange(&draining_, 0, 0) != 0) {
      if (spool_.HasAfter(offset_)) continue;
      break;
    }
    // While lines wait, or an earlier watch's are to be finished, look at
    // the index again every 200 ms.
    WaitForSingleObject(ready_, journal_.count() > 0 || !folder_.indexKnown() ? 200 : INFINITE);
  }
  SetCurrent(0);
  // Misses after the last capture stored: no capture came after them (yet).
  if (pendingMissed_ > 0) {
    const std::uint32_t before = StoredBefore(0xFFFFFFFFu);
    log_.Warn(MissedText(pendingMissed_) +
              (before != 0 ? " after " + CaptureFileName(before, "bin") : std::string(" before any was stored")) +
              kMissedWhy);
    log_.Missed(pendingMissed_, before, 0);
  }
  pendingMissed_ = 0;
  if (unmarked_ > 0) spool_.Stored(offset_, unmarked_);
  unmarked_ = 0;
}

// The capture stored last before `number`: this run's, else an earlier
// run's (0: none).
std::uint32_t Worker::StoredBefore(std::uint32_t number) const {
  return last_ != 0 && last_ < number ? last_ : folder_.HighestBelow(number);
}

Worker::Handled Worker::Handle(const SpoolEntry& e, bool replayed) {
  const Handled h = HandleRecord(e, replayed);
  if (h == Handled::kNot) InterlockedExchange(&failing_, 1);
  return h;
}

Worker::Handled Worker::HandleRecord(const SpoolEntry& e, bool replayed) {
  if (e.kind == SpoolKind::kTrigger) {
    // The capture's settings, kept for it alone: a capture without its
    // own (from an earlier scopectl's spool, or after damage) has none.
    const bool read = DecodeReading(std::string(reinterpret_cast<const char*>(e.data), e.size), &trigger_);
    triggerFor_ = read ? e.sequence : 0;
    return Handled::kDone;
  }
  if (e.kind == SpoolKind::kMiss) {
    pendingMissed_ += e.count;
    if (replayed) InterlockedExchangeAdd(&earlierMissed_, static_cast<LONG>(e.count));
    return Handled::kDone;
  }
  const Record record{e.data, static_cast<std::int32_t>(e.size), true, e.format, e.formatName};
  const std::string utc = UtcOfFileTime(e.taken);
  // The trigger settings seen when it was taken: those of the record
  // right before it, when they are its own.
  const TriggerReading reading = triggerFor_ != 0 && triggerFor_ == e.sequence ? trigger_ : TriggerReading();
  triggerFor_ = 0;
  const TriggerFields trigger = FieldsOf(reading, e.taken);
  bool finishing = false;  // its .bin is there: its other forms and its line are made
  if (e.size == 0) {
    // Never appended by a taker (a take of 0 bytes is not stored): no
    // capture to invent from it.
    log_.Warn(spool_.path() + ": a record of 0 bytes passed over");
    return Handled::kDone;
  }
  // A number already passed: the capture may be stored (a kill came
  // before the spool said so), or the record is there twice.
  if (e.sequence != 0 && e.sequence < next_ && folder_.SameBin(e.sequence, e.data, e.size)) {
    if (folder_.indexKnown() && folder_.Indexed(e.sequence)) {
      // Stored, its line written: a kill came before the spool said so.
      // The misses before it were said with it (before its line).
      ++already_;
      if (replayed) InterlockedExchangeAdd(&earlierMissed_, -static_cast<LONG>(pendingMissed_));
      pendingMissed_ = 0;
      return Handled::kDone;
    }
    if (!folder_.indexKnown()) {
      // Whether its line is in the index cannot be known while a reader
      // holds it: finished with the index once it is free.
      folder_.LeaveToRecovery(e.sequence, utc, e.format, e.formatName, trigger);
      spooled_.erase(std::remove(spooled_.begin(), spooled_.end(), e.sequence), spooled_.end());
      ++already_;
      return Handled::kDone;
    }
    finishing = replayed;
  }
  std::vector<std::string> files;
  std::uint64_t bytes = 0;
  std::uint32_t number = finishing ? e.sequence : (e.sequence > next_ ? e.sequence : next_);
  std::string error;
  if (!folder_.StoreForms(&number, record, finishing ? forms_ & ~kFormBin : forms_, &error, &files, &bytes,
                          budget_.Any() && !finishing ? &Worker::Fits : nullptr, this)) {
    error_ = error;
    return Handled::kNot;
  }
  if (finishing) {
    files.insert(files.begin(), AnsiToUtf8(CaptureFileName(number, "bin")));
    bytes += e.size;
  }
  if (number >= next_) next_ = number + 1;
  folder_.MarkIndexed(number);
  inFolder_.Add(number, bytes);
  // A miss is said where it was counted: before the capture after it,
  // and after the one stored before it (by an earlier run, when this run
  // has stored none yet).
  if (pendingMissed_ > 0) {
    log_.Warn(MissedText(pendingMissed_) + " before " + CaptureFileName(number, "bin") + kMissedWhy);
    log_.Missed(pendingMissed_, StoredBefore(number), number);
    pendingMissed_ = 0;
  }
  Verdict verdict;
  RunLog::Measured measured;
  const std::string line = folder_.IndexLine(number, utc, record, trigger, &verdict, &measured.figuresJson);
  if (verdict.judged) {
    measured.verdict = verdict.pass ? "pass" : "fail";
    for (int id : verdict.failing) measured.failing.push_back(kFigureNames[id]);
    if (!verdict.maskReason.empty()) measured.failing.push_back("mask");
    if (verdict.pass) {
      ++passed_;
    } else {
      ++failedCount_;
      std::string why;
      for (const std::string& w : verdict.why) why += (why.empty() ? "" : "; ") + w;
      log_.Warn(CaptureFileName(number, "bin") + (verdict.failing.empty() ? " fails the mask: " : " fails the limits: ") +
                why);
    }
  }
  // Index line: each capture's line goes through the journal; the capture
  // event and stdout get it last, once its files are whole and its line
  // is in the index (or waits in the journal).
  journal_.Add(line);
  if (journal_.waiting()) {
    std::string ignored;  // the line waits in memory all the same; said at the end
    folder_.JournalLines(line, false, &ignored);
  }
  ++stored_;
  last_ = number;
  InterlockedIncrement(&storedNow_);
  inFlight_ = number;  // its event comes below: none is made up for it meanwhile
  const bool indexed = FlushJournal();
  // The settings it was taken with, when they are not those of the
  // capture before (and with the first one): before its capture event.
  const Settings settings = SettingsOf(record, trigger.front, trigger.level);
  const std::vector<std::string> changed = ChangedSettings(lastSettings_, settings);
  if (lastSettings_.empty() || !changed.empty()) log_.SettingsOf(number, utc, settings, changed, trigger);
  lastSettings_ = settings;
  const bool logged = log_.Captured(number, utc, files, bytes, record, line, measured, trigger, &error);
  inFlight_ = 0;
  if (!logged) {
    error_ = error;
    return Handled::kStoredEnd;
  }
  if (verdict.judged && !verdict.pass && measuring_.stopOnFail && stoppedAt_ == 0) {
    // The taker stops taking; what it took already is still stored.
    stoppedAt_ = number;
    SetEvent(end_);
  }
  return indexed ? Handled::kDone : Handled::kStoredEnd;
}

// The budget once a capture's forms are written (as temporary files, so
// that each is written once and its bytes are known): room made by
// removing the oldest captures (--when-full rotate), or false when the
// capture does not fit.
bool Worker::Fits(void* self, std::uint64_t bytes, std::string* error) {
  Worker& w = *static_cast<Worker*>(self);
  std::uint64_t free = UINT64_MAX;
  // The free space as it was before the forms were written.
  if (w.budget_.minFree != 0) {
    if (FreeBytes(w.folder_.dir(), &free)) free += bytes;
    else free = UINT64_MAX;
  }
  BudgetLimits asStop = w.budget_;
  asStop.rotate = false;
  const BudgetLimit first = PlanStore(asStop, w.inFolder_.list(), bytes, free).stop;
  const BudgetPlan plan = PlanStore(w.budget_, w.inFolder_.list(), bytes, free);
  if (plan.stop != BudgetLimit::kNone) {
    w.budgetStop_ = plan.stop;
    *error = "capture not stored: the budget " + LimitText(plan.stop, w.budget_) + " is reached";
    return false;
  }
  for (const FolderCapture& old : w.inFolder_.TakeOldest(plan.remove))
    w.log_.Removed(old.sequence, w.folder_.Remove(old.sequence, w.log_), old.bytes, LimitText(first, w.budget_));
  return true;
}

void Worker::FinishEarlier() {
  if (folder_.indexKnown()) return;
  std::string error;
  const std::vector<std::uint32_t> pending = IndexedSequences(IndexHeaderText() + journal_.pending());
  if (folder_.FinishLater(spooled_, pending, &error)) folder_.CompleteEvents(log_, inFlight_);
  else if (!error.empty()) log_.Warn(error);
}

// Appends what waits; a held index is no failure. What an earlier watch
// left while a reader held the index is finished first, once it is free.
bool Worker::FlushJournal() {
  FinishEarlier();
  std::string error;
  switch (folder_.AppendIndex(journal_.pending(), &error)) {
    case AppendResult::kDone: {
      const std::size_t lines = journal_.count();
      if (journal_.Appended()) {  // Event (resumed)
        folder_.JournalDone();
        log_.Warn(folder_.index() + " is free again: the " + std::to_string(lines) +
                  (lines == 1 ? " index line that waited is" : " index lines that waited are") + " appended");
        log_.Resumed("index");
      }
      return true;
    }
    case AppendResult::kHeld:
      if (journal_.Held()) {  // Event (waiting)
        std::string why;
        const bool kept = folder_.JournalLines(journal_.pending(), true, &why);
        log_.Warn(error + (kept ? "; index lines wait in " + folder_.journal()
                                : "; index lines wait in memory (" + why + ")") +
                  " and are appended as soon as it is free");
        log_.Waiting("index", error);
      }
      return true;
    case AppendResult::kFailed:
      break;
  }
  error_ = error;
  return false;
}

// The capture numbers in what an earlier run left in the spool.
std::vector<std::uint32_t> SpooledSequences(Spool& spool, const Spool::Left& left) {
  std::vector<std::uint32_t> numbers;
  std::vector<std::uint8_t> buffer;
  for (std::uint64_t at = left.begin; at < left.end;) {
    SpoolEntry e;
    const SpoolStep step = spool.Next(at, &buffer, &e);
    if (step.read != SpoolRead::kRecord) break;
    if (e.kind == SpoolKind::kCapture) numbers.push_back(e.sequence);
    at = step.next;
  }
  return numbers;
}

}  // namespace ctl
