// scopectl watch DIR: stores every capture that appears on the clipboard.
//
// A pipeline, so that taking never waits on storing and nothing taken is
// only in memory:
//   taker   (taker_win) the main thread, which owns the notification
//           window: on each clipboard change it takes the capture (and so
//           lets go of the clipboard at once), accounts for what changed
//           meanwhile (accounting), and appends the capture, and each miss
//           it counts, to the spool with one write; only then is it taken;
//   spool   (spool, spool_win) DIR\watch.spool, the write-ahead log:
//           whatever the backlog, memory holds one capture at a time;
//   worker  (worker_win) a thread of its own: reads the spool in order and
//           stores each capture's forms, its index line and its event,
//           then marks it stored in the spool's head; the spool is cut
//           back whenever everything in it is stored. Index lines that
//           cannot be appended (a reader holds index.csv) wait in the
//           IndexJournal (journal) and in DIR\index.journal;
//   folder  (folder_win) the files, the index and what an earlier watch
//           left (recovery); the log (runlog) the events and stderr.
// Once a second the pulse (progress_win) looks for the application, says
// when storing falls behind and shows the heartbeat. Before anything is
// taken, the folder is put in order: leftover temporary
// files of watch runs that are gone are removed, waiting journal lines are
// appended, captures without an index line get one (and index lines
// without a capture event theirs), and forms a hard kill left unmade are
// made; what the spool holds is stored first, with its own numbers and
// take times. After the last take, the rest is stored visibly (a count,
// the time it takes, the heartbeat); another Ctrl+C leaves it in the spool.
#include <windows.h>

#include <vector>

#include "ctl/capture/capture.h"
#include "ctl/capture/clip.h"
#include "ctl/capture/names.h"
#include "ctl/capture/store.h"
#include "ctl/command.h"
#include "ctl/console.h"
#include "ctl/exitcodes.h"
#include "ctl/output/maskcmd.h"
#include "ctl/output/quoting.h"
#include "ctl/trigger/kept_win.h"
#include "ctl/watch/budget.h"
#include "ctl/watch/folder_win.h"
#include "ctl/watch/host.h"
#include "ctl/watch/outcome.h"
#include "ctl/watch/progress_win.h"
#include "ctl/watch/runlog.h"
#include "ctl/watch/runopts.h"
#include "ctl/watch/spool_win.h"
#include "ctl/watch/taker_win.h"
#include "ctl/watch/worker_win.h"

namespace ctl {
namespace {

// What an earlier watch left in the spool, said before anything is taken;
// a budget that is full at the start (even after rotation) ends watch
// before it takes anything: false then.
bool ReadyToTake(const RunOptions& run, const Spool& spool, const Spool::Left& left, FolderCaptures& inFolder,
                 const std::string& dir, RunLog& log, RunEnd& end) {
  if (left.lostBytes > 0) {
    log.Warn(spool.path() + ": " + std::to_string(left.lostBytes) +
             " bytes that are no whole record (cut short by a power cut, or damaged on the disk) dropped: "
             "they fail their checksum, so no capture is stored from them; the records around them are");
    log.Lost(left.lostBytes, spool.path());
  }
  if (run.budget.Any()) {
    std::uint64_t free = UINT64_MAX;
    if (!FreeBytes(dir, &free)) free = UINT64_MAX;
    const BudgetPlan plan = PlanStore(run.budget, inFolder.list(), left.bytes, free);
    if (plan.stop != BudgetLimit::kNone) {
      const std::string text = LimitText(plan.stop, run.budget);
      log.Warn("nothing taken: the budget " + text + " is reached" +
               (left.records > 0 ? "; the " + std::to_string(left.records) + " records an earlier watch took wait in " +
                                       spool.path() + " until there is room"
                                 : std::string()));
      end.Add(EndReason::kBudget, ",\"limit\":" + JsonString(text));
      return false;
    }
  }
  if (left.records > 0)
    log.Note(std::to_string(left.records) + (left.records == 1 ? " record" : " records") +
             " an earlier watch took and did not store wait in " + spool.path() +
             ": stored first, with their own numbers and take times");
  return true;
}

// At the end: what waits for the next watch, and how far storing fell
// behind.
void SayWhatWaits(Spool& spool, const Worker& worker, const Folder& folder, const std::string& dir,
                  bool cutShort, RunLog& log) {
  const std::uint64_t waiting = spool.waiting();
  if (!spool.Close())
    log.Warn(std::to_string(waiting) + (waiting == 1 ? " capture or miss waits" : " captures and misses wait") +
             " in " + spool.path() + (cutShort ? " (stopped at once)" : "") + ": the next watch in " + dir +
             " stores them first");
  if (worker.waitingLines() > 0) {
    const std::string n = std::to_string(worker.waitingLines());
    log.Warn(folder.journalWhole()
                 ? n + " index lines still wait in " + folder.journal() + ": the next watch in " + dir + " appends them"
                 : n + " index lines are not in " + folder.index() + " and could not be written to " +
                       folder.journal() + ": the next watch in " + dir +
                       " gives their captures their lines from the .bin files");
  }
  if (spool.highWaiting() > 1)
    log.Note("at most " + std::to_string(spool.highWaiting()) + " captures and misses (" +
             SizeText(spool.highBytes()) + ") waited at once in " + spool.path());
  if (worker.alreadyStored() > 0)
    log.Note(std::to_string(worker.alreadyStored()) +
             (worker.alreadyStored() == 1 ? " capture" : " captures") + " of the spool were stored already");
}

int RunWatch(const ParsedArgs& args) {
  WatchSettings settings;
  std::string error;
  if (!ParseWatchSettings(args, &AnsiToUtf8, &settings, &error)) {
    Message("watch: " + error + "; scopectl --help");
    return kExitUsage;
  }
  if (settings.measuring.masked && !LoadMask(settings.measuring.maskPath, &settings.measuring.mask, &error)) {
    Message("watch: --mask " + settings.measuring.maskPath + ": " + error + "; scopectl --help");
    return kExitUsage;
  }
  const std::string& dir = settings.dir;
  const RunOptions& run = settings.run;
  const Measuring& measuring = settings.measuring;

  // The folder, the spool and the log, in that order: each is put in
  // order before the next opens.
  SingleWatch single;
  std::string other;
  if (!single.Claim(dir, &other)) {
    Message("watch: " + other + " is running in this Windows session; one watch at a time "
            "(two would take each other's captures)");
    return kExitUsage;
  }
  ClipLibrary library;
  if (!library.Load(&error)) {
    Message(error);
    return kExitLibrary;
  }
  Spool spool;
  Spool::Left left;
  if (!spool.Open(dir, &left, &error)) {
    Message(error);
    return kExitNotStored;
  }
  const std::vector<std::uint32_t> spooled = left.records > 0 ? SpooledSequences(spool, left)
                                                              : std::vector<std::uint32_t>();
  Folder folder(dir, settings.forms, measuring, settings.fromTrigger);
  if (!folder.Begin(spooled, &error)) {
    Message(error);
    return kExitNotStored;
  }
  RunLog log;
  if (!log.Begin(dir, StartOptionsJson(settings), run.ndjson, run.quiet, &error)) {
    Message(error);
    return kExitNotStored;
  }
  folder.CompleteEvents(log);

  // Why the run ends: every reason that applied; the strongest sets the
  // exit code (outcome.h).
  RunEnd end;
  FolderCaptures inFolder;
  if (run.budget.Any()) inFolder = folder.Captures();  // counted against the budget
  const bool ready = ReadyToTake(run, spool, left, inFolder, dir, log, end);
  Worker worker(folder, spool, settings.forms, log, run.budget, std::move(inFolder), measuring, spooled);
  if (ready && !worker.Start(folder.NextNumber(), left.begin, left.end)) {
    log.Warn("cannot start storing: " + ErrorText(GetLastError()));
    log.End(0, 0, "error", kExitNotStored);
    return kExitNotStored;
  }
  // The numbers the taker gives: after every capture in the folder and the
  // spool (the worker keeps them unless someone else's file has one).
  std::uint32_t firstSequence = folder.NextNumber();
  if (left.lastSequence >= firstSequence) firstSequence = left.lastSequence + 1;
  Taker taker(library, spool, worker, log, settings.keep, firstSequence);
  bool listening = ready && taker.Start(&error);
  if (ready && !listening) {
    log.Warn(error);
    end.Add(EndReason::kError, ",\"error\":" + JsonString(AnsiToUtf8(error)));
  }
  // The application is looked for once watch listens, then once a second,
  // with the trigger settings it shows.
  bool present = false;
  taker.SetTrigger(SeeTrigger(&present));
  if (listening && !present) {
    if (run.stopWhenGone) {
      log.Warn("the oscilloscope application is not running (--stop-when-gone)");
      end.Add(EndReason::kApplicationGone);
      listening = false;
    } else {
      log.Note("the oscilloscope application is not running; watch waits for captures all the same");
      log.Waiting("application", "it is not running; watch waits for captures all the same");
    }
  }
  Pulse pulse(worker, spool, log, dir, present);
  // Missed so far: this run's, and those of an earlier run whose captures
  // this one stored (its stored count includes them).
  auto missedSoFar = [&]() { return taker.missed() + worker.earlierMissedNow(); };

  // The take, until the count, Ctrl+C, the worker, an alarm or a failure
  // ends it. Once a second the pulse; the idle alarm counts from the start
  // and from each capture taken.
  const DWORD kTickMs = 1000;
  DWORD lastTick = GetTickCount();
  bool interrupted = false;
  long interruptsSeen = InterruptCount();  // Ctrl+C events that have had their effect
  while (listening && taker.taken() < settings.count) {
    DWORD wait = kTickMs;
    if (run.idleMs != 0) {
      const DWORD idleFor = GetTickCount() - taker.lastTake();
      const DWORD idleLeft = idleFor >= run.idleMs ? 0 : run.idleMs - idleFor;
      if (idleLeft < wait) wait = idleLeft;
    }
    const Taker::Step step = taker.Look(wait);
    if (step == Taker::Step::kInterrupted) {
      interrupted = true;
      interruptsSeen = 1;  // the one that ended the taking; a second one ends the drain
      end.Add(EndReason::kInterrupted);
      break;
    }
    if (step == Taker::Step::kSignalled) break;  // storing failed, or --stop-on-fail
    if (step == Taker::Step::kFailed) {
      end.Add(EndReason::kError, ",\"error\":" + JsonString(AnsiToUtf8(taker.error())));
      break;
    }
    const DWORD now = GetTickCount();
    if (run.idleMs != 0 && step != Taker::Step::kTaken && now - taker.lastTake() >= run.idleMs) {
      log.Warn("no capture for " + std::to_string(run.idleMs / 1000) + " s (--idle): nothing came since " +
               taker.lastTakeUtc());
      end.Add(EndReason::kIdle, ",\"since_utc\":" + JsonString(taker.lastTakeUtc()));
      break;
    }
    if (now - lastTick >= kTickMs) {
      lastTick = now;
      TriggerReading trigger;
      const bool goOn = pulse.Beat(now, missedSoFar(), taker.LastMinute(now), run.stopWhenGone, &trigger);
      taker.SetTrigger(trigger);
      if (!goOn) {
        end.Add(EndReason::kApplicationGone);
        break;
      }
    }
  }
  if (ready) taker.Stop();

  // The rest is stored visibly; another Ctrl+C leaves it in the spool.
  const bool cutShort = ready && pulse.Drain(missedSoFar(), interrupted, interruptsSeen);
  if (ready) worker.Join();
  if (!worker.error().empty()) {
    log.Warn(worker.error());
    if (worker.budgetStop() != BudgetLimit::kNone)
      end.Add(EndReason::kBudget, ",\"limit\":" + JsonString(LimitText(worker.budgetStop(), run.budget)));
    else
      end.Add(EndReason::kError, ",\"error\":" + JsonString(AnsiToUtf8(worker.error())));
  }
  if (taker.unspooledMisses() > 0) log.Missed(taker.unspooledMisses(), worker.lastStored(), 0);  // the spool could not take them
  SayWhatWaits(spool, worker, folder, dir, cutShort, log);

  // The verdicts, the closing line and the end event.
  const bool judged = measuring.Judged();
  if (judged) {
    end.AddFields(",\"passed\":" + std::to_string(worker.passed()) + ",\"failed\":" + std::to_string(worker.failed()));
    if (worker.stoppedAt() != 0) {
      // --stop-on-fail: the run ends at the first failing capture.
      log.Warn("stopped at " + CaptureFileName(worker.stoppedAt(), "bin") + ", the first capture that failed " +
               (measuring.limits.empty() ? "the mask" : "its limits") + " (--stop-on-fail)");
      end.AddFields(",\"failed_sequence\":" + std::to_string(worker.stoppedAt()));
    }
    // A run with limits says by its exit code whether every capture passed.
    if (worker.failed() > 0) end.Add(EndReason::kLimits);
  }
  const std::uint32_t stored = worker.stored();
  const std::uint64_t missed = missedSoFar();
  log.Note(ClosingText(stored, missed, dir, judged, worker.passed(), worker.failed(), interrupted,
                       measuring.limits.empty() ? "the mask" : measuring.masked ? "the limits or the mask" : "the limits"));
  const Outcome outcome = end.Decide(taker.libraryError(), stored);
  log.End(stored, missed, EndReasonName(outcome.reason()), outcome.code, end.FieldsJson(outcome));
  return outcome.code;
}

}  // namespace

const Command kWatchCommand = {"watch", kWatchOptionSpecs, sizeof kWatchOptionSpecs / sizeof *kWatchOptionSpecs,
                               RunWatch};

}  // namespace ctl
