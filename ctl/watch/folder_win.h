// The watch folder (Win32): the capture files and their forms, index.csv
// with its journal, and putting in order what an earlier watch left (the
// recovery plan of recovery.h, applied here). Used by the store worker's
// thread, and by the taker's before the worker starts.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ctl/output/figures.h"
#include "ctl/output/record.h"
#include "ctl/watch/budget.h"
#include "ctl/watch/journal.h"
#include "ctl/trigger/trigger_settings.h"
#include "ctl/watch/recovery.h"
#include "ctl/watch/runlog.h"
#include "ctl/watch/runopts.h"

namespace ctl {

// A capture whose forms other than .bin are still to be made.
struct Deferred {
  std::uint32_t number;
  bool hasFormat;
  std::uint32_t format;
  std::string formatName;
};

class Folder {
 public:
  Folder(std::string dir, unsigned forms, const Measuring& measuring, bool fromTrigger);

  const std::string& dir() const { return dir_; }
  std::string index() const;
  std::string journal() const;

  // The folder made when missing, its index checked, what an earlier run
  // left finished (but the captures whose numbers the spool holds: the
  // worker finishes those from the spool, with their take time and
  // format). False with *error (exit code 4).
  bool Begin(const std::vector<std::uint32_t>& spooled, std::string* error);

  // After Begin: whether the index could be read, and the sequences it
  // holds (with the lines a journal kept).
  bool indexKnown() const { return indexKnown_; }
  bool Indexed(std::uint32_t n) const { return std::binary_search(indexed_.begin(), indexed_.end(), n); }
  // A line of this run's for capture n (numbers rise as they are stored).
  void MarkIndexed(std::uint32_t n);
  // A capture of an earlier run's spool that its .bin shows stored, met
  // while a reader held the index: finished with the index (FinishLater),
  // with the take time and format the spool gave.
  void LeaveToRecovery(std::uint32_t n, const std::string& utc, std::uint32_t format, const std::string& name,
                       const TriggerFields& trigger) {
    known_.push_back({n, utc, format, name, trigger});
  }

  // What Begin could not finish because a reader held the index, once it
  // is free (pending: the sequences whose lines this run has waiting).
  // True when it was finished now.
  bool FinishLater(const std::vector<std::uint32_t>& spooled, const std::vector<std::uint32_t>& pending,
                   std::string* error);

  // Gives every index line without its capture event one (recovered):
  // captures whose line Begin made from their .bin, and lines whose event
  // a kill cut off; but `coming`, whose event this run writes next. The
  // log must be open.
  void CompleteEvents(RunLog& log, std::uint32_t coming = 0);

  // A capture's index line (CR LF): watch's own columns (the record's,
  // then the trigger settings' unless the index is of an earlier
  // scopectl), then its figures when the run measures (*verdict and
  // *figuresJson get them; the JSON object stays empty otherwise).
  std::string IndexLine(std::uint32_t number, const std::string& utc, const Record& record,
                        const TriggerFields& trigger, Verdict* verdict = nullptr,
                        std::string* figuresJson = nullptr) const;

  // Whether a capture of `bytes` (all its forms) fits the budget, making
  // room when it may; false with *error leaves it unstored.
  using FitsCheck = bool (*)(void* context, std::uint64_t bytes, std::string* error);
  // Stores the record in the forms given as capture *number, each form
  // written once; false with *error, nothing of the capture left in the
  // folder. fits (when given) is asked once the forms are written, before
  // any is put in place. A .bin of that number that exists (someone
  // else's file) moves the capture to the next free number (*number).
  // *names and *bytes (when given) get the files stored and their bytes.
  bool StoreForms(std::uint32_t* number, const Record& record, unsigned forms, std::string* error,
                  std::vector<std::string>* names = nullptr, std::uint64_t* bytes = nullptr,
                  FitsCheck fits = nullptr, void* context = nullptr);

  // Index lines an earlier watch left in the journal, while index.csv was
  // held at the start: the worker appends them first.
  const std::vector<std::string>& carried() const { return carried_; }

  // Makes the forms of a stored capture from its .bin.
  bool MakeFormsFromBin(const Deferred& d, unsigned forms, std::string* error, std::uint64_t* bytes = nullptr);

  // Appends index lines to index.csv with a single write (the header into
  // an empty index; an index of other columns is refused).
  AppendResult AppendIndex(const std::string& lines, std::string* error);

  // Lines that wait go into DIR\index.journal too, so that a crash loses
  // none of them; the next watch in the folder appends them. False with
  // *error when they could not be written (they still wait in memory).
  bool JournalLines(const std::string& lines, bool fresh, std::string* error);
  void JournalDone();
  // Whether every line that waits is in index.journal too.
  bool journalWhole() const { return journalWhole_; }

  // The captures in the folder and the bytes of their files.
  FolderCaptures Captures() const;

  // Deletes the files of capture n (never the index, its journal or the
  // log); returns the names deleted. A file that cannot be deleted is
  // said on stderr and left.
  std::vector<std::string> Remove(std::uint32_t n, RunLog& log) const;

  // The number after the highest capture-<n>.* in the folder.
  std::uint32_t NextNumber() const { return HighestBelow(0xFFFFFFFFu) + 1; }
  // The highest capture-<n>.* in the folder below `limit` (0: none).
  std::uint32_t HighestBelow(std::uint32_t limit) const;

  // Whether capture n's .bin holds exactly these bytes.
  bool SameBin(std::uint32_t n, const std::uint8_t* data, std::uint32_t size) const;

 private:
  std::string ForeignIndex(IndexStart start) const;
  bool CheckIndex(std::string* error);
  void RemoveLeftovers();
  bool FinishIndex(const std::vector<std::uint32_t>& spooled, const std::vector<std::uint32_t>& pending,
                   bool atStart, std::string* error);
  // The index lines of the captures the plan indexes from their .bin.
  std::string LinesFromBin(RecoveryPlan* plan, const std::vector<std::pair<std::uint32_t, FILETIME>>& binTimes);
  static bool ComposeIndexAppend(void* self, const FileEnd& end, const std::string& lines, std::string* text,
                                 std::string* error);
  struct Known {
    std::uint32_t number;
    std::string utc;
    std::uint32_t format;
    std::string formatName;
    TriggerFields trigger;
  };
  std::vector<Known> known_;
  bool indexKnown_ = false;
  bool journalWhole_ = true;
  std::vector<std::uint32_t> indexed_;
  std::vector<std::uint32_t> fromBin_;  // captures Begin indexed from their .bin

  std::string dir_;
  unsigned forms_;
  const Measuring& measuring_;
  std::vector<std::string> carried_;
  bool fromTrigger_;
  std::string header_;  // this run's index header
  std::string newHeader_;  // this run's header in this scopectl's form
  bool triggerColumns_ = true;  // false: an earlier scopectl's index, continued
  void SwitchToEarlierForm();
};

}  // namespace ctl
