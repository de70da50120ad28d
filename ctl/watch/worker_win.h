// The store worker (Win32): a thread of its own that reads the spool in
// order and stores each capture's forms (asking the disk budget once they
// are written), its index line (through the IndexJournal while a reader
// holds index.csv) and its event, says each miss where it was counted,
// and marks what is stored in the spool. The taker wakes it for each
// record; at the end it drains the spool or stops at once.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ctl/watch/budget.h"
#include "ctl/watch/folder_win.h"
#include "ctl/watch/journal.h"
#include "ctl/watch/runlog.h"
#include "ctl/watch/runopts.h"
#include "ctl/watch/spool_win.h"

namespace ctl {

class Worker {
 public:
  Worker(Folder& folder, Spool& spool, unsigned forms, RunLog& log, const BudgetLimits& budget,
         FolderCaptures inFolder, const Measuring& measuring, std::vector<std::uint32_t> spooled);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts storing from the spool's offset `from`, giving the next new
  // capture the number `first`; records before `replayEnd` are an earlier
  // run's.
  bool Start(std::uint32_t first, std::uint64_t from, std::uint64_t replayEnd);

  // A record was appended.
  void Wake() { SetEvent(ready_); }
  // Signalled when the run should end: storing failed, or a capture failed
  // its limits with --stop-on-fail.
  HANDLE endEvent() const { return end_; }
  // Ends the thread once everything appended is stored.
  void Drain() {
    InterlockedExchange(&draining_, 1);
    SetEvent(ready_);
  }
  // Ends the thread after the capture it is storing; the rest stays in the
  // spool.
  void StopNow() {
    InterlockedExchange(&stopNow_, 1);
    SetEvent(ready_);
  }
  HANDLE thread() const { return thread_; }
  // Storing failed (the thread ends without storing the rest).
  bool failing() { return InterlockedCompareExchange(&failing_, 0, 0) != 0; }
  // Ends the thread once everything appended is stored, and waits for it.
  void Join();

  const std::string& error() const { return error_; }
  // Set when the budget stopped the run (read after Join).
  BudgetLimit budgetStop() const { return budgetStop_; }
  std::uint32_t stored() const { return stored_; }
  std::uint32_t lastStored() const { return last_; }
  // While it runs: stored so far, and when the capture it is on was taken
  // (0: none waits).
  std::uint32_t storedNow() { return static_cast<std::uint32_t>(InterlockedCompareExchange(&storedNow_, 0, 0)); }
  std::uint64_t currentTaken() {
    EnterCriticalSection(&currentLock_);
    const std::uint64_t t = current_;
    LeaveCriticalSection(&currentLock_);
    return t;
  }
  std::size_t waitingLines() const { return journal_.count(); }
  // With limits (read after Join): captures that passed and failed; the
  // first failing capture's sequence when --stop-on-fail ended the run.
  std::uint32_t passed() const { return passed_; }
  std::uint32_t failed() const { return failedCount_; }
  std::uint32_t stoppedAt() const { return stoppedAt_; }
  // Captures of an earlier run's spool found stored already.
  std::uint32_t alreadyStored() const { return already_; }
  // Misses an earlier run counted and did not say, said by this one: its
  // stored captures include that run's, so its missed count does too.
  std::uint32_t earlierMissedNow() { return static_cast<std::uint32_t>(InterlockedCompareExchange(&earlierMissed_, 0, 0)); }

 private:
  enum class Handled { kDone, kNot, kStoredEnd };
  static DWORD WINAPI Main(void* self);
  void SetCurrent(std::uint64_t t);
  void Work();
  // The capture stored last before `number`: this run's, else an earlier
  // run's (0: none).
  std::uint32_t StoredBefore(std::uint32_t number) const;
  Handled Handle(const SpoolEntry& e, bool replayed);
  Handled HandleRecord(const SpoolEntry& e, bool replayed);
  static bool Fits(void* self, std::uint64_t bytes, std::string* error);
  void FinishEarlier();
  bool FlushJournal();

  std::vector<std::uint32_t> spooled_;  // captures of an earlier run's spool
  Folder& folder_;
  Spool& spool_;
  unsigned forms_;
  RunLog& log_;
  BudgetLimits budget_;
  FolderCaptures inFolder_;  // the captures in the folder, for the budget
  const Measuring& measuring_;
  std::uint32_t passed_ = 0, failedCount_ = 0, stoppedAt_ = 0, already_ = 0;
  BudgetLimit budgetStop_ = BudgetLimit::kNone;
  std::uint32_t last_ = 0;  // the last sequence stored
  Settings lastSettings_;   // the settings of the capture stored last
  TriggerReading trigger_;  // the trigger settings of the next capture
  std::uint32_t triggerFor_ = 0;  // that capture's sequence (0: none read)
  std::uint32_t inFlight_ = 0;    // a capture whose line is written and its event not yet
  volatile LONG storedNow_ = 0, earlierMissed_ = 0;
  volatile LONG draining_ = 0, stopNow_ = 0, failing_ = 0;
  HANDLE ready_ = nullptr, end_ = nullptr, thread_ = nullptr;
  CRITICAL_SECTION currentLock_;
  std::uint64_t current_ = 0;  // read by the taker's heartbeat
  // The worker's own (read by the taker only after the thread ended).
  std::uint64_t offset_ = 0, replayEnd_ = 0;
  std::uint64_t pendingMissed_ = 0;
  std::uint64_t unmarked_ = 0;  // miss records read and not yet marked stored in the spool
  std::uint32_t stored_ = 0;
  std::uint32_t next_ = 1;
  IndexJournal journal_;
  std::string error_;
};

// The capture numbers in what an earlier run left in the spool.
std::vector<std::uint32_t> SpooledSequences(Spool& spool, const Spool::Left& left);

}  // namespace ctl
