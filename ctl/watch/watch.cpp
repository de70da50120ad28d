// scopectl watch DIR: stores every capture that appears on the clipboard.
//
// A pipeline, so that taking never waits on storing and nothing taken is
// only in memory:
//   taker   the main thread, which owns the notification window: on each
//           clipboard change it takes the capture (and so lets go of the
//           clipboard at once), accounts for what changed meanwhile
//           (Accounting), and appends the capture, and each miss it
//           counts, to the spool with one write; only then is it taken;
//   spool   DIR\watch.spool, the write-ahead log (spool.h): whatever the
//           backlog, memory holds one capture at a time;
//   worker  a thread of its own: reads the spool in order and stores each
//           capture's forms, its index line and its event, then marks it
//           stored in the spool's head; the spool is cut back whenever
//           everything in it is stored. Index lines that cannot be
//           appended (a reader holds index.csv) wait in the IndexJournal
//           and in DIR\index.journal.
// Before anything is taken, the folder is put in order: leftover temporary
// files of watch runs that are gone are removed, waiting journal lines are
// appended, captures without an index line get one (and index lines
// without a capture event theirs), and forms a hard kill left unmade are
// made; what the spool holds is stored first, with its own numbers and
// take times. After the last take, the rest is stored visibly (a count,
// the time it takes, the heartbeat); another Ctrl+C leaves it in the spool.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "ctl/capture/capture.h"
#include "ctl/capture/names.h"
#include "ctl/capture/notify.h"
#include "ctl/capture/store.h"
#include "ctl/command.h"
#include "ctl/console.h"
#include "ctl/exitcodes.h"
#include "ctl/output/figures.h"
#include "ctl/output/plot.h"
#include "ctl/output/writers.h"
#include "ctl/watch/accounting.h"
#include "ctl/watch/budget.h"
#include "ctl/watch/host.h"
#include "ctl/watch/journal.h"
#include "ctl/watch/outcome.h"
#include "ctl/watch/recovery.h"
#include "ctl/watch/runlog.h"
#include "ctl/watch/runopts.h"
#include "ctl/watch/spool_win.h"

namespace ctl {
namespace {

// watch's own options, then those of the event log, idle alarm,
// application and budget (runopts.h).
struct FormInfo {
  unsigned bit;
  const char* extension;
};
const FormInfo kForms[] = {{kFormBin, "bin"}, {kFormCsv, "csv"}, {kFormJson, "json"}, {kFormSvg, "svg"}};

bool IsExists(DWORD e) { return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS; }
bool IsHeld(DWORD e) { return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION; }

// One watch per Windows logon: a named mapping in the session's namespace
// holds the folder and process id of the watch that runs.
class SingleWatch {
 public:
  ~SingleWatch() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  // False with *other describing the watch that runs already.
  bool Claim(const std::string& dir, std::string* other) {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize,
                                  "Local\\scopectl-watch");
    const DWORD e = GetLastError();
    if (mapping_ == nullptr) return true;  // no claim possible: no refusal on a guess
    view_ = static_cast<char*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, kSize));
    if (view_ == nullptr) return true;
    if (e == ERROR_ALREADY_EXISTS) {
      std::size_t length = 0;
      while (length < kSize && view_[length] != '\0') ++length;
      std::string text(view_, length);
      const std::size_t bar = text.find('|');
      *other = bar == std::string::npos
                   ? std::string("another scopectl watch")
                   : "scopectl watch (process " + text.substr(0, bar) + ") storing in " + text.substr(bar + 1);
      return false;
    }
    const std::string text = std::to_string(GetCurrentProcessId()) + "|" + dir;
    std::memcpy(view_, text.c_str(), std::min<std::size_t>(text.size() + 1, kSize - 1));
    return true;
  }

 private:
  static constexpr DWORD kSize = 1024;
  HANDLE mapping_ = nullptr;
  char* view_ = nullptr;
};

// A capture whose forms other than .bin are still to be made.
struct Deferred {
  std::uint32_t number;
  bool hasFormat;
  std::uint32_t format;
  std::string formatName;
};

class Folder {
 public:
  Folder(std::string dir, unsigned forms, const Measuring& measuring, bool fromTrigger)
      : dir_(std::move(dir)),
        forms_(forms),
        measuring_(measuring),
        fromTrigger_(fromTrigger),
        header_(IndexHeaderText(measuring.Columns())) {}

  const std::string& dir() const { return dir_; }
  std::string index() const { return JoinPath(dir_, "index.csv"); }
  std::string journal() const { return JoinPath(dir_, "index.journal"); }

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
  void MarkIndexed(std::uint32_t n) {
    if (indexed_.empty() || n > indexed_.back()) indexed_.push_back(n);
    else if (!Indexed(n)) indexed_.insert(std::upper_bound(indexed_.begin(), indexed_.end(), n), n);
  }
  // A capture of an earlier run's spool that its .bin shows stored, met
  // while a reader held the index: finished with the index (FinishLater),
  // with the take time and format the spool gave.
  void LeaveToRecovery(std::uint32_t n, const std::string& utc, std::uint32_t format, const std::string& name) {
    known_.push_back({n, utc, format, name});
  }

  // What Begin could not finish because a reader held the index, once it
  // is free (pending: the sequences whose lines this run has waiting).
  // True when it was finished now.
  bool FinishLater(const std::vector<std::uint32_t>& spooled, const std::vector<std::uint32_t>& pending,
                   std::string* error) {
    if (indexKnown_) return false;
    if (!FinishIndex(spooled, pending, false, error)) {
      indexKnown_ = true;  // said once; the next watch tries again
      return false;
    }
    return indexKnown_;
  }

  // Gives every index line without its capture event one (recovered):
  // captures whose line Begin made from their .bin, and lines whose event
  // a kill cut off. The log must be open.
  void CompleteEvents(RunLog& log);

  // A capture's index line (CR LF): watch's own columns, then its figures
  // when the run measures (*verdict and *figuresJson get them; the JSON
  // object stays empty otherwise).
  std::string IndexLine(std::uint32_t number, const std::string& utc, const Record& record,
                        Verdict* verdict = nullptr, std::string* figuresJson = nullptr) const {
    StringSink line;
    WriteIndexLine(number, utc, record, line.sink);
    line.sink.Finish();
    if (!measuring_.on) return line.text;
    const Figures raw = FiguresOf(record);
    const Verdict v = Judge(Scaled(raw, measuring_.scale), measuring_.limits, measuring_.scale);
    if (verdict != nullptr) *verdict = v;
    if (figuresJson != nullptr) *figuresJson = FiguresJsonObject(raw, measuring_.scale, Verdict());
    return line.text.substr(0, line.text.size() - 2) + "," + FiguresCsvRow(raw, measuring_.scale, v) + "\r\n";
  }

  // Stores the record in the forms given; false with *error. *collided
  // when a file of that number exists already (someone else's).
  // *names and *bytes (when given) get the files stored and their bytes.
  bool StoreForms(std::uint32_t number, const Record& record, unsigned forms, bool* collided,
                  std::string* error, std::vector<std::string>* names = nullptr,
                  std::uint64_t* bytes = nullptr) {
    *collided = false;
    std::uint64_t counted = 0;
    std::vector<std::string> stored;
    for (const FormInfo& f : kForms) {
      if (!(forms & f.bit)) continue;
      const std::string name = CaptureFileName(number, f.extension);
      const std::string target = JoinPath(dir_, name);
      NewFile file;
      bool ok = file.CreateBeside(target, error);
      std::uint64_t fileBytes = 0;
      if (ok) {
        if (f.bit == kFormBin) {
          file.Write(record.bytes, static_cast<std::size_t>(record.size));
          fileBytes = static_cast<std::uint64_t>(record.size);
        } else {
          // Counted on the way to the file: the bytes of the budget and
          // of the capture event.
          struct Counted {
            NewFile* file;
            std::uint64_t* bytes;
          } counting{&file, &fileBytes};
          Sink sink(
              [](void* p, const char* d, std::size_t n) {
                auto* c = static_cast<Counted*>(p);
                *c->bytes += n;
                return FlushToFile(c->file, d, n);
              },
              &counting);
          if (f.bit == kFormCsv) WriteCsv(record, sink, fromTrigger_);
          else if (f.bit == kFormJson) WriteJson(record, sink);
          else WriteSvg(record, sink);
          sink.Finish();
        }
        ok = file.Close(error) && file.MoveTo(target, false, error);
        if (!ok && IsExists(file.lastError())) {
          // Made before (by an earlier run, or someone else's file).
          if (f.bit != kFormBin) continue;
          *collided = true;
        }
      }
      if (!ok) {
        // A capture is stored whole or not at all: when its .bin is part of
        // this store, what was written of it goes again, so that a capture
        // handed back (to the clipboard, a recovery file) is not also
        // found in the folder by the next watch.
        if (forms & kFormBin)
          for (const std::string& path : stored) DeleteFileA(path.c_str());
        return false;
      }
      stored.push_back(target);
      counted += fileBytes;
      if (names != nullptr) names->push_back(AnsiToUtf8(name));
    }
    if (bytes != nullptr) *bytes = counted;
    return true;
  }

  // Index lines an earlier watch left in the journal, while index.csv was
  // held at the start: the worker appends them first.
  const std::vector<std::string>& carried() const { return carried_; }

  // Makes the forms of a stored capture from its .bin.
  bool MakeFormsFromBin(const Deferred& d, unsigned forms, std::string* error,
                        std::uint64_t* bytes = nullptr) {
    Capture c;
    if (!ReadWholeFile(JoinPath(dir_, CaptureFileName(d.number, "bin")), &c.bytes, &c.size, error))
      return false;
    Record r = c.AsRecord();
    r.hasFormat = d.hasFormat;
    r.format = d.format;
    r.formatName = d.formatName;
    bool collided = false;
    return StoreForms(d.number, r, forms & ~kFormBin, &collided, error, nullptr, bytes);
  }

  enum class Append { kDone, kHeld, kFailed };
  // Appends the journal's lines to index.csv with a single write (a
  // part-written append is cut off again).
  Append AppendIndex(const std::string& lines, std::string* error) {
    const std::string path = index();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = GetLastError();
      *error = "cannot open " + path + ": " + ErrorText(e);
      return IsHeld(e) ? Append::kHeld : Append::kFailed;
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    char last = '\n';
    if (size.QuadPart > 0) {
      std::string head(header_.size(), '\0');
      DWORD got = 0;
      ReadFile(h, &head[0], static_cast<DWORD>(head.size()), &got, nullptr);
      head.resize(got);
      const IndexStart start = CheckIndexStart(head, header_);
      if (start != IndexStart::kOurs) {
        CloseHandle(h);
        *error = ForeignIndex(start);
        return Append::kFailed;
      }
      LARGE_INTEGER at{};
      at.QuadPart = size.QuadPart - 1;
      SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
      ReadFile(h, &last, 1, &got, nullptr);
    }
    const std::string text = AppendText(static_cast<std::uint64_t>(size.QuadPart), last, lines, header_);
    LARGE_INTEGER zero{};
    SetFilePointerEx(h, zero, nullptr, FILE_END);
    DWORD written = 0;
    SetLastError(0);  // not the ERROR_ALREADY_EXISTS of opening it: a short write is no room
    const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    if (!ok) {
      const DWORD e = written < text.size() && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
      *error = "cannot append to " + path + ": " +
               (written > 0 ? "wrote " + std::to_string(written) + " of " + std::to_string(text.size()) +
                                  " bytes (" + ErrorText(e) + ")"
                            : ErrorText(e));
      SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
      SetEndOfFile(h);
    }
    CloseHandle(h);
    return ok ? Append::kDone : Append::kFailed;
  }

  // Lines that wait go into DIR\index.journal too, so that a crash loses
  // none of them; the next watch in the folder appends them.
  // False when they could not be written (they still wait in memory).
  bool JournalLines(const std::string& lines, bool fresh) {
    HANDLE h = CreateFileA(journal().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           fresh ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      journalWhole_ = false;
      return false;
    }
    LARGE_INTEGER zero{}, size{};
    GetFileSizeEx(h, &size);
    SetFilePointerEx(h, zero, nullptr, FILE_END);
    DWORD written = 0;
    const bool ok = WriteFile(h, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) &&
                    written == lines.size();
    if (!ok) {
      SetFilePointerEx(h, size, nullptr, FILE_BEGIN);  // no part of a line
      SetEndOfFile(h);
    }
    CloseHandle(h);
    if (fresh) journalWhole_ = ok;
    else journalWhole_ = journalWhole_ && ok;
    return ok;
  }
  void JournalDone() {
    DeleteFileA(journal().c_str());
    journalWhole_ = true;
  }
  // Whether every line that waits is in index.journal too.
  bool journalWhole() const { return journalWhole_; }

  // The captures in the folder and the bytes of their files.
  FolderCaptures Captures() const {
    FolderCaptures inFolder;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(JoinPath(dir_, "capture-*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::uint32_t n = CaptureNumberOf(found.cFileName);
        if (n != 0 && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          inFolder.Add(n, (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow);
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    return inFolder;
  }

  // Deletes the files of capture n (never the index, its journal or the
  // log); returns the names deleted. A file that cannot be deleted is
  // said on stderr and left.
  std::vector<std::string> Remove(std::uint32_t n, RunLog& log) const {
    std::vector<std::string> names, removed;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(JoinPath(dir_, CaptureFileName(n, "*")).c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        if (CaptureNumberOf(found.cFileName) == n && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          names.push_back(found.cFileName);
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    for (const std::string& name : names) {
      if (DeleteFileA(JoinPath(dir_, name).c_str())) removed.push_back(AnsiToUtf8(name));
      else log.Warn("cannot remove " + JoinPath(dir_, name) + ": " + ErrorText(GetLastError()));
    }
    return removed;
  }

  // The number after the highest capture-<n>.* in the folder.
  std::uint32_t NextNumber() const { return HighestBelow(0xFFFFFFFFu) + 1; }
  // The highest capture-<n>.* in the folder below `limit` (0: none).
  std::uint32_t HighestBelow(std::uint32_t limit) const {
    std::uint32_t highest = 0;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(JoinPath(dir_, "capture-*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::uint32_t n = CaptureNumberOf(found.cFileName);
        if (n > highest && n < limit) highest = n;
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    return highest;
  }

 private:
  std::string ForeignIndex(IndexStart start) const {
    if (start == IndexStart::kOtherColumns)
      return index() + " has other columns than this run writes (a watch with other --measure, --limits "
                       "or --scale options made it): watch does not mix two tables in one file (watch into "
                       "another folder, or give that run's options)";
    return index() + " begins with a header that is not watch's: watch does not mix its lines into "
                     "another table (move that file away, or watch into another folder)";
  }
  bool CheckIndex(std::string* error);
  void RemoveLeftovers();
  bool FinishIndex(const std::vector<std::uint32_t>& spooled, const std::vector<std::uint32_t>& pending,
                   bool atStart, std::string* error);
  struct Known {
    std::uint32_t number;
    std::string utc;
    std::uint32_t format;
    std::string formatName;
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
};

bool Folder::Begin(const std::vector<std::uint32_t>& spooled, std::string* error) {
  DWORD attributes = GetFileAttributesA(dir_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!CreateFolders(dir_, error)) return false;
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = dir_ + " is not a folder";
    return false;
  }
  if (!CheckIndex(error)) return false;
  RemoveLeftovers();
  return FinishIndex(spooled, {}, true, error);
}

bool Folder::CheckIndex(std::string* error) {
  HANDLE h = CreateFileA(index().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;  // none yet, or held: checked at each append
  std::string head(header_.size(), '\0');
  DWORD got = 0;
  ReadFile(h, &head[0], static_cast<DWORD>(head.size()), &got, nullptr);
  CloseHandle(h);
  head.resize(got);
  const IndexStart start = CheckIndexStart(head, header_);
  if (start == IndexStart::kEmpty || start == IndexStart::kOurs) return true;
  *error = ForeignIndex(start);
  return false;
}

bool ProcessGone(DWORD pid) {
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (p == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool gone = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
  CloseHandle(p);
  return gone;
}

// "~capture-000042.bin.<pid>-<n>.tmp": the temporary names watch creates.
// Run before this watch writes any: one with this process's id was left
// by an earlier process that had the same id (Wine gives ids out again).
void Folder::RemoveLeftovers() {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(JoinPath(dir_, "~capture-*.tmp").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (CaptureNumberOf(name.substr(1)) == 0) continue;
    const std::size_t dash = name.rfind('-');
    const std::size_t dot = name.rfind('.', dash);
    if (dash == std::string::npos || dot == std::string::npos) continue;
    const std::string pid = name.substr(dot + 1, dash - dot - 1);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const DWORD id = static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10));
    if (id == GetCurrentProcessId() || ProcessGone(id)) DeleteFileA(JoinPath(dir_, name).c_str());
  } while (FindNextFileA(h, &found));
  FindClose(h);
}

// Lines a journal kept, then a line for every stored capture without one
// (from its .bin, with the file's time and no format: recovered), then
// the forms a hard kill left unmade.
bool Folder::FinishIndex(const std::vector<std::uint32_t>& spooled, const std::vector<std::uint32_t>& pending,
                         bool atStart, std::string* error) {
  // Held by a reader (a spreadsheet): which captures have their line cannot
  // be known now. The lines a journal kept wait on with the new ones; the
  // rest is finished as soon as the index is free (FinishLater).
  HANDLE probe = CreateFileA(index().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
  } else if (IsHeld(GetLastError())) {
    if (!atStart) return true;
    std::string text;
    if (ReadTextFile(journal(), &text)) {
      for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        carried_.push_back(text.substr(at, end + 1 - at));
    }
    Message(index() + " is held by another program: index lines wait until it is free" +
            (carried_.empty() ? std::string()
                              : " (with the " + std::to_string(carried_.size()) + " an earlier watch left)") +
            "; what an earlier watch left unfinished is finished as soon as it is free");
    return true;
  }
  std::string indexText, journalText;
  ReadTextFile(index(), &indexText);
  ReadTextFile(journal(), &journalText);
  // The captures in the folder and the forms each has.
  std::vector<FolderFile> files;
  std::vector<std::pair<std::uint32_t, FILETIME>> binTimes;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(JoinPath(dir_, "capture-*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      const std::uint32_t n = CaptureNumberOf(name);
      if (n == 0) continue;
      const std::string ext = name.substr(name.find('.') + 1);
      unsigned bit = 0;
      for (const FormInfo& f : kForms)
        if (lstrcmpiA(ext.c_str(), f.extension) == 0) bit = f.bit;
      if (bit == 0) continue;
      auto it = std::find_if(files.begin(), files.end(), [&](const FolderFile& f) { return f.number == n; });
      if (it == files.end()) {
        files.push_back({n, 0});
        it = files.end() - 1;
      }
      it->forms |= bit;
      if (bit == kFormBin) binTimes.push_back({n, found.ftLastWriteTime});
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  RecoveryPlan plan = PlanRecovery(indexText, journalText, pending, spooled, files, forms_);
  std::string lines = plan.journalLines;
  std::size_t recovered = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  for (std::uint32_t n : plan.fromBin) {
    Capture c;
    std::string why;
    if (!ReadWholeFile(JoinPath(dir_, CaptureFileName(n, "bin")), &c.bytes, &c.size, &why)) {
      plan.indexed.erase(std::find(plan.indexed.begin(), plan.indexed.end(), n));  // no line after all
      continue;
    }
    FILETIME written{};
    for (const auto& b : binTimes)
      if (b.first == n) written = b.second;
    SYSTEMTIME t;
    FileTimeToSystemTime(&written, &t);
    Record r = c.AsRecord();
    r.hasFormat = false;
    r.formatName.clear();
    std::string utc = UtcOf(t);
    for (const Known& k : known_)
      if (k.number == n) {  // what the spool said of it: as if never interrupted
        utc = k.utc;
        r.hasFormat = true;
        r.format = k.format;
        r.formatName = k.formatName;
      }
    lines += IndexLine(n, utc, r);
    fromBin_.push_back(n);
    ++recovered;
  }
  if (!lines.empty()) {
    if (AppendIndex(RowsInOrder(lines), error) != Append::kDone) {
      *error = "cannot finish what an earlier watch left: " + *error;
      return false;
    }
    Message("finished what an earlier watch left in " + dir_ + ": " + std::to_string(recovered) +
            (recovered == 1 ? " index line" : " index lines") + " appended");
  }
  JournalDone();
  indexed_ = plan.indexed;
  const auto& toMake = plan.toMake;
  indexKnown_ = true;
  for (auto it = toMake.rbegin(); it != toMake.rend(); ++it) {
    std::string why;
    if (!MakeFormsFromBin(Deferred{it->first, false, 0, ""}, it->second | kFormBin, &why)) {
      *error = "cannot make the forms an earlier watch left unmade: " + why;
      return false;
    }
  }
  if (!toMake.empty())
    Message("made the forms an earlier watch left unmade for " + std::to_string(toMake.size()) +
            (toMake.size() == 1 ? " capture" : " captures"));
  return true;
}

void Folder::CompleteEvents(RunLog& log) {
  if (!indexKnown_ || indexed_.empty()) return;
  std::string events, indexText;
  if (!ReadTextFile(JoinPath(dir_, "events.ndjson"), &events)) return;  // held: next time
  ReadTextFile(index(), &indexText);
  std::vector<std::uint32_t> logged = CaptureEventSequences(events);
  std::sort(logged.begin(), logged.end());
  std::vector<std::uint32_t> lacking;
  for (std::uint32_t n : indexed_)
    if (!std::binary_search(logged.begin(), logged.end(), n)) lacking.push_back(n);
  std::sort(lacking.begin(), lacking.end());
  for (std::uint32_t n : lacking) {
    const bool fromBin = std::find(fromBin_.begin(), fromBin_.end(), n) != fromBin_.end();
    std::string utc = IndexedTime(indexText, n);
    Capture c;
    std::string why;
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(JoinPath(dir_, CaptureFileName(n, "*")).c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        if (CaptureNumberOf(found.cFileName) != n || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        files.push_back(AnsiToUtf8(found.cFileName));
        bytes += (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    std::sort(files.begin(), files.end());
    const bool read = ReadWholeFile(JoinPath(dir_, CaptureFileName(n, "bin")), &c.bytes, &c.size, &why);
    Record r = read ? c.AsRecord() : Record{nullptr, 0, false, 0, std::string()};
    r.hasFormat = false;
    r.formatName.clear();
    RunLog::Measured measured;
    if (read && measuring_.on) {
      Verdict v;
      IndexLine(n, utc, r, &v, &measured.figuresJson);
      if (v.judged) {
        measured.verdict = v.pass ? "pass" : "fail";
        for (int id : v.failing) measured.failing.push_back(kFigureNames[id]);
      }
    }
    std::string error;
    log.Captured(n, utc.empty() ? NowUtc() : utc, files, bytes, r, std::string(), measured, &error,
                 fromBin ? "bin" : "index");
  }
  if (!lacking.empty())
    log.Note("gave " + std::to_string(lacking.size()) +
             (lacking.size() == 1 ? " index line its capture event" : " index lines their capture events") +
             " (recovered: an earlier watch ended before it wrote them)");
}

std::uint64_t NowFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

std::string UtcOfFileTime(std::uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  SYSTEMTIME st;
  FileTimeToSystemTime(&ft, &st);
  return UtcOf(st);
}

// "missed N captures", and why, for the stderr line that says where.
std::string MissedText(std::uint64_t n) { return "missed " + std::to_string(n) + (n == 1 ? " capture" : " captures"); }
const char kMissedWhy[] = " (overwritten or taken by another program before watch could take it)";

// The store worker: its own thread, reading the spool in order.
class Worker {
 public:
  Worker(Folder& folder, Spool& spool, unsigned forms, RunLog& log, const BudgetLimits& budget,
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
  ~Worker() {
    if (thread_ != nullptr) Join();
    CloseHandle(ready_);
    CloseHandle(end_);
    DeleteCriticalSection(&currentLock_);
  }

  // Starts storing from the spool's offset `from`; records before
  // `replayEnd` are an earlier run's.
  bool Start(std::uint32_t first, std::uint64_t from, std::uint64_t replayEnd) {
    next_ = first;
    offset_ = from;
    replayEnd_ = replayEnd;
    for (const std::string& line : folder_.carried()) journal_.Add(line);
    thread_ = CreateThread(nullptr, 0, &Worker::Main, this, 0, nullptr);
    return thread_ != nullptr;
  }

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
  void Join() {
    Drain();
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }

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
  static DWORD WINAPI Main(void* self) {
    static_cast<Worker*>(self)->Work();
    return 0;
  }
  void SetCurrent(std::uint64_t t) {
    EnterCriticalSection(&currentLock_);
    current_ = t;
    LeaveCriticalSection(&currentLock_);
  }

  void Work() {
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
      if (InterlockedCompareExchange(&draining_, 0, 0) != 0) break;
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

  enum class Handled { kDone, kNot, kStoredEnd };

  // The capture stored last before `number`: this run's, else an earlier
  // run's (0: none).
  std::uint32_t StoredBefore(std::uint32_t number) const {
    return last_ != 0 && last_ < number ? last_ : folder_.HighestBelow(number);
  }

  // A capture of an earlier run's spool whose .bin is there with the same
  // bytes was stored by that run (a kill came before the spool said so).
  bool SameBin(std::uint32_t number, const SpoolEntry& e) {
    Capture c;
    std::string ignored;
    if (!ReadWholeFile(JoinPath(folder_.dir(), CaptureFileName(number, "bin")), &c.bytes, &c.size, &ignored))
      return false;
    return static_cast<std::uint32_t>(c.size) == e.size && (e.size == 0 || std::memcmp(c.bytes, e.data, e.size) == 0);
  }

  Handled Handle(const SpoolEntry& e, bool replayed) {
    const Handled h = HandleRecord(e, replayed);
    if (h == Handled::kNot) InterlockedExchange(&failing_, 1);
    return h;
  }

  Handled HandleRecord(const SpoolEntry& e, bool replayed) {
    if (e.kind == SpoolKind::kMiss) {
      pendingMissed_ += e.count;
      if (replayed) InterlockedExchangeAdd(&earlierMissed_, static_cast<LONG>(e.count));
      return Handled::kDone;
    }
    const Record record{e.data, static_cast<std::int32_t>(e.size), true, e.format, e.formatName};
    const std::string utc = UtcOfFileTime(e.taken);
    bool finishing = false;  // its .bin is there: its other forms and its line are made
    if (e.size == 0) {
      // Never appended by a taker (a take of 0 bytes is not stored): no
      // capture to invent from it.
      log_.Warn(spool_.path() + ": a record of 0 bytes passed over");
      return Handled::kDone;
    }
    // A number already passed: the capture may be stored (a kill came
    // before the spool said so), or the record is there twice.
    if (e.sequence != 0 && e.sequence < next_ && SameBin(e.sequence, e)) {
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
        folder_.LeaveToRecovery(e.sequence, utc, e.format, e.formatName);
        spooled_.erase(std::remove(spooled_.begin(), spooled_.end(), e.sequence), spooled_.end());
        ++already_;
        return Handled::kDone;
      }
      finishing = replayed;
    }
    if (budget_.Any() && !finishing && !MakeRoom(record)) return Handled::kNot;
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
    std::uint32_t number = finishing ? e.sequence : (e.sequence > next_ ? e.sequence : next_);
    for (int tries = 0;; ++tries) {
      bool collided = false;
      std::string error;
      files.clear();
      const unsigned forms = finishing ? forms_ & ~kFormBin : forms_;
      if (folder_.StoreForms(number, record, forms, &collided, &error, &files, &bytes)) break;
      if (!collided || tries >= 100) {
        error_ = error;
        return Handled::kNot;
      }
      const std::uint32_t n = folder_.NextNumber();
      number = n > number + 1 ? n : number + 1;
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
    const std::string line = folder_.IndexLine(number, utc, record, &verdict, &measured.figuresJson);
    if (verdict.judged) {
      measured.verdict = verdict.pass ? "pass" : "fail";
      for (int id : verdict.failing) measured.failing.push_back(kFigureNames[id]);
      if (verdict.pass) {
        ++passed_;
      } else {
        ++failedCount_;
        std::string why;
        for (const std::string& w : verdict.why) why += (why.empty() ? "" : "; ") + w;
        log_.Warn(CaptureFileName(number, "bin") + " fails the limits: " + why);
      }
    }
    // Index line: each capture's line goes through the journal; the capture
    // event and stdout get it last, once its files are whole and its line
    // is in the index (or waits in the journal).
    journal_.Add(line);
    if (journal_.waiting()) folder_.JournalLines(line, false);
    ++stored_;
    last_ = number;
    InterlockedIncrement(&storedNow_);
    const bool indexed = FlushJournal();
    std::string error;
    if (!log_.Captured(number, utc, files, bytes, record, line, measured, &error)) {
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

  // The budget before a store: room made by removing the oldest captures
  // (--when-full rotate), or false when the capture does not fit.
  bool MakeRoom(const Record& record) {
    const std::uint64_t bytes = budget_.maxBytes || budget_.minFree ? FormsBytes(record, forms_) : 0;
    std::uint64_t free = UINT64_MAX;
    if (budget_.minFree != 0 && !FreeBytes(folder_.dir(), &free)) free = UINT64_MAX;
    BudgetLimits asStop = budget_;
    asStop.rotate = false;
    const BudgetLimit first = PlanStore(asStop, inFolder_.list(), bytes, free).stop;
    const BudgetPlan plan = PlanStore(budget_, inFolder_.list(), bytes, free);
    if (plan.stop != BudgetLimit::kNone) {
      budgetStop_ = plan.stop;
      error_ = "capture not stored: the budget " + LimitText(plan.stop, budget_) + " is reached";
      return false;
    }
    for (const FolderCapture& old : inFolder_.TakeOldest(plan.remove))
      log_.Removed(old.sequence, folder_.Remove(old.sequence, log_), old.bytes, LimitText(first, budget_));
    return true;
  }

  void FinishEarlier() {
    if (folder_.indexKnown()) return;
    std::string error;
    const std::vector<std::uint32_t> pending = IndexedSequences(IndexHeaderText() + journal_.pending());
    if (folder_.FinishLater(spooled_, pending, &error)) folder_.CompleteEvents(log_);
    else if (!error.empty()) log_.Warn(error);
  }

  // Appends what waits; a held index is no failure. What an earlier watch
  // left while a reader held the index is finished first, once it is free.
  bool FlushJournal() {
    FinishEarlier();
    std::string error;
    switch (folder_.AppendIndex(journal_.pending(), &error)) {
      case Folder::Append::kDone: {
        const std::size_t lines = journal_.count();
        if (journal_.Appended()) {  // Event (resumed)
          folder_.JournalDone();
          log_.Warn(folder_.index() + " is free again: the " + std::to_string(lines) +
                    (lines == 1 ? " index line that waited is" : " index lines that waited are") + " appended");
          log_.Resumed("index");
        }
        return true;
      }
      case Folder::Append::kHeld:
        if (journal_.Held()) {  // Event (waiting)
          const bool kept = folder_.JournalLines(journal_.pending(), true);
          log_.Warn(error + (kept ? "; index lines wait in " + folder_.journal()
                                  : "; index lines wait in memory (" + folder_.journal() +
                                        " cannot be written either)") +
                    " and are appended as soon as it is free");
          log_.Waiting("index", error);
        }
        return true;
      case Folder::Append::kFailed:
        break;
    }
    error_ = error;
    return false;
  }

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

// Captures stored a second over the last minute, from the worker's count
// looked at once a second.
class StoreRate {
 public:
  void Add(DWORD tick, std::uint32_t stored) {
    seen_.push_back({tick, stored});
    while (seen_.size() > 2 && tick - seen_.front().first > 60000) seen_.pop_front();
  }
  double PerSecond() const {
    if (seen_.size() < 2 || seen_.back().first == seen_.front().first) return 0;
    return (seen_.back().second - seen_.front().second) * 1000.0 / (seen_.back().first - seen_.front().first);
  }

 private:
  std::deque<std::pair<DWORD, std::uint32_t>> seen_;
};

// "about 2 min 30 s" for the captures left at the rate seen ("" when no
// rate is known yet).
std::string TimeLeftText(std::uint64_t left, double perSecond) {
  if (perSecond <= 0) return std::string();
  const std::uint64_t s = static_cast<std::uint64_t>(left / perSecond + 0.5);
  if (s < 60) return "about " + std::to_string(s == 0 ? 1 : s) + " s";
  return "about " + std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

// Says loudly when storing falls more than a minute behind taking (and
// again every 10 minutes while it stays behind), and when it caught up.
class Behind {
 public:
  void Check(DWORD now, Worker& worker, Spool& spool, RunLog& log, const std::string& dir) {
    const std::uint64_t taken = worker.currentTaken();
    const std::uint64_t clock = NowFileTime();
    const std::uint64_t ageS = taken == 0 || clock < taken ? 0 : (clock - taken) / 10000000u;
    if (ageS <= 60) {
      if (said_ && taken == 0) {
        said_ = false;
        log.Warn("storing caught up: nothing waits in " + spool.path());
        log.Resumed("storing");
      }
      return;
    }
    if (said_ && now - lastSaid_ < 600000) return;
    said_ = true;
    lastSaid_ = now;
    const std::uint64_t waiting = spool.waiting(), bytes = spool.waitingBytes();
    log.Warn("storing is behind: " + std::to_string(waiting) + " captures (" + SizeText(bytes) +
             ") wait in " + spool.path() + ", the oldest taken " + std::to_string(ageS) +
             " s ago; they are safe there. For streams this fast: fewer forms (--as bin), a faster disk, "
             "or a new folder for each shift instead of " + dir);
    log.Behind(waiting, bytes, ageS);
  }

 private:
  bool said_ = false;
  DWORD lastSaid_ = 0;
};

// After the last take: says how many captures are still to be stored and
// about how long that takes, shows the heartbeat meanwhile, and stops at
// once on another Ctrl+C (or when a closing console's time runs out),
// leaving the rest in the spool. True when it stopped at once.
bool DrainVisibly(Worker& worker, Spool& spool, StoreRate& rate, RunLog& log, const std::string& dir,
                  std::uint64_t missed, bool interrupted, long interruptsSeen) {
  const std::uint64_t waiting = spool.waiting();
  // Nothing to wait for, or storing has stopped already (a failure, said
  // at the end).
  if (waiting == 0 || worker.failing() || WaitForSingleObject(worker.thread(), 0) == WAIT_OBJECT_0) return false;
  const std::string eta = TimeLeftText(waiting, rate.PerSecond());
  log.Warn("storing the " + std::to_string(waiting) + (waiting == 1 ? " capture" : " captures") +
           " still to be stored" + (eta.empty() ? "" : " (" + eta + ")") + "; Ctrl+C" +
           (interrupted ? " again" : "") + " stops at once, and the rest waits in " + spool.path() +
           " for the next watch in " + dir);
  worker.Drain();
  DWORD closingSince = Closing() ? GetTickCount() : 0;
  DWORD lastBeat = GetTickCount();
  for (;;) {
    HANDLE handles[2] = {worker.thread(), EachInterruptEvent()};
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
      worker.StopNow();
      log.Warn(std::string(again ? "Ctrl+C" : "the console closes") +
               ": stopping after the capture being stored; the rest stays in " + spool.path() +
               " and is stored by the next watch in " + dir);
      return true;
    }
    if (now - lastBeat >= 1000) {
      lastBeat = now;
      rate.Add(now, worker.storedNow());
      Heartbeat h;
      h.stored = worker.storedNow();
      h.missed = missed;
      h.queued = spool.waiting();
      h.freeKnown = FreeBytes(dir, &h.freeBytes);
      log.Beat(h);
    }
  }
}

int RunWatch(const ParsedArgs& args) {
  WatchSettings settings;
  std::string error;
  if (!ParseWatchSettings(args, &AnsiToUtf8, &settings, &error)) {
    Message("watch: " + error + "; scopectl --help");
    return kExitUsage;
  }
  const std::string& dir = settings.dir;
  const std::int32_t count = settings.count;
  const unsigned forms = settings.forms;
  const bool keep = settings.keep;
  const RunOptions& run = settings.run;
  const Measuring& measuring = settings.measuring;
  const bool fromTrigger = settings.fromTrigger;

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
  std::vector<std::uint32_t> spooled;
  if (left.records > 0) spooled = SpooledSequences(spool, left);
  Folder folder(dir, forms, measuring, fromTrigger);
  if (!folder.Begin(spooled, &error)) {
    Message(error);
    return kExitNotStored;
  }
  RunLog log;
  const std::string asked = StartOptionsJson(settings);
  if (!log.Begin(dir, asked, run.ndjson, run.quiet, &error)) {
    Message(error);
    return kExitNotStored;
  }
  folder.CompleteEvents(log);
  if (left.lostBytes > 0) {
    log.Warn(spool.path() + ": " + std::to_string(left.lostBytes) +
             " bytes that are no whole record (cut short by a power cut, or damaged on the disk) dropped: "
             "they fail their checksum, so no capture is stored from them; the records around them are");
    log.Lost(left.lostBytes, spool.path());
  }

  // Why the run ends: every reason that applied; the strongest sets the
  // exit code (outcome.h).
  std::vector<EndReason> reasons;
  bool libraryError = false;
  std::string extra;
  auto ending = [&](EndReason why, const std::string& fields) {
    reasons.push_back(why);
    extra += fields;
  };

  // What the folder holds already counts against the budget; a budget that
  // is full at the start (even after rotation) ends watch before it takes
  // anything.
  FolderCaptures inFolder;
  bool ready = true;
  if (run.budget.Any()) {
    inFolder = folder.Captures();
    std::uint64_t free = UINT64_MAX;
    if (!FreeBytes(dir, &free)) free = UINT64_MAX;
    const BudgetPlan plan = PlanStore(run.budget, inFolder.list(), left.bytes, free);
    if (plan.stop != BudgetLimit::kNone) {
      const std::string text = LimitText(plan.stop, run.budget);
      log.Warn("nothing taken: the budget " + text + " is reached" +
               (left.records > 0 ? "; the " + std::to_string(left.records) + " records an earlier watch took wait in " +
                                       spool.path() + " until there is room"
                                 : std::string()));
      ending(EndReason::kBudget, ",\"limit\":" + JsonString(text));
      ready = false;
    }
  }
  if (ready && left.records > 0)
    log.Note(std::to_string(left.records) + (left.records == 1 ? " record" : " records") +
             " an earlier watch took and did not store wait in " + spool.path() +
             ": stored first, with their own numbers and take times");
  Worker worker(folder, spool, forms, log, run.budget, std::move(inFolder), measuring, spooled);
  if (ready && !worker.Start(folder.NextNumber(), left.begin, left.end)) {
    log.Warn("cannot start storing: " + ErrorText(GetLastError()));
    log.End(0, 0, "error", kExitNotStored);
    return kExitNotStored;
  }
  // The numbers the taker gives: after every capture in the folder and the
  // spool (the worker keeps them unless someone else's file has one).
  std::uint32_t nextSequence = folder.NextNumber();
  if (left.lastSequence >= nextSequence) nextSequence = left.lastSequence + 1;
  ClipboardNotifier notifier;
  bool listening = ready && notifier.Start();
  if (ready && !listening) error = "cannot watch the clipboard: " + ErrorText(GetLastError());
  // The application is looked for once watch listens, then once a second.
  bool present = ApplicationRunningNow();
  bool goneAtStart = false;
  if (listening && !present) {
    if (run.stopWhenGone) {
      log.Warn("the oscilloscope application is not running (--stop-when-gone)");
      ending(EndReason::kApplicationGone, "");
      goneAtStart = true;
      listening = false;
    } else {
      log.Note("the oscilloscope application is not running; watch waits for captures all the same");
      log.Waiting("application", "it is not running; watch waits for captures all the same");
    }
  }

  Accounting accounting;
  std::int32_t taken = 0;
  long interruptsSeen = InterruptCount();  // Ctrl+C events that have had their effect
  std::uint64_t missedToSpool = 0;  // misses counted and not yet in the spool
  DWORD ownSequence = 0;   // the clipboard's number after scopectl put a capture back
  DWORD afterOwnTake = 0;  // its number right after scopectl's last take
  bool interrupted = false;
  // Another program holds the clipboard with something on it (a
  // clipboard-history tool looking at a new capture, say): it sends no
  // notification when it lets go, so look again every kHeldRetryMs till then.
  HeldClipboard clipboard;
  bool again = false;
  // Once a second: the application's presence and the heartbeat. The idle
  // alarm counts from the start and from each capture taken.
  const DWORD kTickMs = 1000;
  DWORD lastTick = GetTickCount(), lastTake = lastTick;
  std::string lastTakeUtc = NowUtc();
  std::deque<DWORD> lastMinute;  // when the captures of the last minute were taken
  StoreRate rate;
  Behind behind;
  // Whether what a take finds can be what the last look saw (a capture
  // there since watch started, one left or held, one a take failed on):
  // only a capture new since then has a notification of its own still to
  // come when none came before the take. After a take or an empty
  // clipboard, any capture is new; otherwise the clipboard's number tells
  // (read after the look, so that a doubt leaves it unchanged).
  DWORD lastLook = GetClipboardSequenceNumber();
  accounting.CountFrom(lastLook);
  bool lookedAtEmpty = false;
  // Missed so far: this run's, and those of an earlier run whose captures
  // this one stored (its stored count includes them).
  auto missedSoFar = [&]() { return accounting.missed() + worker.earlierMissedNow(); };
  // Misses go into the spool as soon as they are counted, before the
  // capture that comes after them.
  auto spoolMisses = [&]() {
    if (missedToSpool == 0) return;
    const std::string record = SpoolRecord(SpoolKind::kMiss, 0, static_cast<std::uint32_t>(missedToSpool),
                                           NowFileTime(), 0, std::string(), nullptr, 0);
    std::string ignored;
    if (spool.Append(record, &ignored)) {
      missedToSpool = 0;
      worker.Wake();
    }
  };
  // numbers: the clipboard's sequence numbers around the look, which place
  // a miss whose notification comes late.
  auto look = [&](Accounting::Found found, bool changed = false, Accounting::Numbers numbers = {}) {
    missedToSpool += accounting.Look(found, changed, numbers);
    lookedAtEmpty = found == Accounting::Found::kTaken || found == Accounting::Found::kEmptyOwn ||
                    found == Accounting::Found::kEmptyForeign;
    lastLook = GetClipboardSequenceNumber();
    spoolMisses();
  };
  while (listening && taken < count) {
    DWORD wait = again ? kHeldRetryMs : kTickMs;
    if (run.idleMs != 0) {
      const DWORD idleFor = GetTickCount() - lastTake;
      const DWORD left = idleFor >= run.idleMs ? 0 : run.idleMs - idleFor;
      if (left < wait) wait = left;
    }
    const ClipboardNotifier::Wait w = notifier.WaitForChange(wait, worker.endEvent());
    if (w == ClipboardNotifier::kInterrupted) {
      interrupted = true;
      interruptsSeen = 1;  // the one that ended the taking; a second one ends the drain
      ending(EndReason::kInterrupted, "");
      break;
    }
    if (w == ClipboardNotifier::kSignalled) break;  // storing failed, or --stop-on-fail
    const DWORD now = GetTickCount();
    if (w == ClipboardNotifier::kTimeout && run.idleMs != 0 && now - lastTake >= run.idleMs) {
      log.Warn("no capture for " + std::to_string(run.idleMs / 1000) + " s (--idle): nothing came since " +
               lastTakeUtc);
      ending(EndReason::kIdle, ",\"since_utc\":" + JsonString(lastTakeUtc));
      break;
    }
    if (now - lastTick >= kTickMs) {
      lastTick = now;
      const bool presentNow = ApplicationRunningNow();
      if (presentNow != present) {
        present = presentNow;
        log.Application(present);
        if (!present && run.stopWhenGone) {
          log.Warn("the oscilloscope application is gone (--stop-when-gone)");
          ending(EndReason::kApplicationGone, "");
          break;
        }
        // A wait for the application, as for a held index: followers see
        // one kind of event for everything watch waits on.
        if (!present) log.Waiting("application", "its main window went away; watch waits for captures all the same");
        else log.Resumed("application");
      }
      while (!lastMinute.empty() && now - lastMinute.front() >= 60000) lastMinute.pop_front();
      rate.Add(now, worker.storedNow());
      behind.Check(now, worker, spool, log, dir);
      Heartbeat h;
      h.stored = worker.storedNow();
      h.missed = missedSoFar();
      h.lastMinute = lastMinute.size();
      h.queued = spool.waiting();
      h.freeKnown = FreeBytes(dir, &h.freeBytes);
      log.Beat(h);
    }
    if (w == ClipboardNotifier::kTimeout && !again) continue;  // only the tick
    // The number read right after the notifications tells how far one
    // placement moves it.
    accounting.Notified(notifier.TakeNotes(), GetClipboardSequenceNumber());
    if (w == ClipboardNotifier::kChanged) clipboard.Changed();
    again = false;
    if (CountClipboardFormats() == 0) {  // emptied, by us or anyone
      // Looked at again while holding it, so that nothing changes between
      // the look and the number. Another program holding it is in the
      // middle of a change (emptied, not yet filled): that change is
      // explained by the look its notification brings, not by this one
      // (which would take the place of a capture it overwrote).
      if (!OpenClipboard(OwnWindow())) {
        look(Accounting::Found::kUnknown);
        lookedAtEmpty = true;
        continue;
      }
      const bool empty = CountClipboardFormats() == 0;
      const DWORD sequence = GetClipboardSequenceNumber();
      CloseClipboard();  // unchanged: no notification
      if (empty) {
        look(sequence == afterOwnTake ? Accounting::Found::kEmptyOwn : Accounting::Found::kEmptyForeign, false,
             {sequence, sequence});
        continue;
      }
    }
    if (ownSequence != 0 && GetClipboardSequenceNumber() == ownSequence) {
      look(Accounting::Found::kEmptyOwn, false, {ownSequence, ownSequence});  // its own put-back
      continue;
    }
    Capture capture;
    const DWORD beforeTake = GetClipboardSequenceNumber();
    const bool changed = lookedAtEmpty || beforeTake != lastLook;
    const Take take = library.TakeCapture(10, &capture, &error);
    const std::uint64_t takenAt = NowFileTime();
    if (take != Take::kTaken) {
      if (take == Take::kNone) {
        // Held, or something there that the take did not get (held for
        // the take's attempts, or not a capture): looked at again before
        // it explains a change, so that a capture is not explained twice.
        again = clipboard.LookAgain();
        if (again && !clipboard.held()) accounting.Doubt();  // not a capture, it seems
        const DWORD number = GetClipboardSequenceNumber();
        look(clipboard.held() || again ? Accounting::Found::kUnknown : Accounting::Found::kNotCapture, false,
             {number, number});
        continue;
      }
      log.Warn(error);
      libraryError = take == Take::kLibrary;
      ending(EndReason::kError, ",\"error\":" + JsonString(AnsiToUtf8(error)));
      break;
    }
    accounting.OwnChange();
    afterOwnTake = GetClipboardSequenceNumber();
    if (capture.size <= 0) {
      // No record (the clipboard emptied by another program between the
      // change and the take leaves a format without data): nothing to
      // store or index.
      look(Accounting::Found::kNotCapture, false, {afterOwnTake, afterOwnTake});
      log.Warn("took a capture of 0 bytes (no record: another program emptied the clipboard "
               "meanwhile): not stored");
      continue;
    }
    // Something there again already: placed after the take (the number
    // read after the take counts it too).
    const bool filledAfter = CountClipboardFormats() != 0;
    look(Accounting::Found::kTaken, changed, {beforeTake, afterOwnTake, filledAfter});
    // Taken means in the spool: appended whole before it counts.
    const std::string record = SpoolRecord(SpoolKind::kCapture, nextSequence, 0, takenAt, capture.format,
                                           capture.formatName, capture.bytes,
                                           static_cast<std::uint32_t>(capture.size));
    if (!spool.Append(record, &error)) {
      log.Warn(error);
      ending(EndReason::kError, ",\"error\":" + JsonString(AnsiToUtf8(error)));
      // Back where it came from (or into a recovery file, named on stderr).
      log.Warn("");
      RescueCapture(capture, "");
      break;
    }
    ++nextSequence;
    worker.Wake();
    lastTake = GetTickCount();
    lastTakeUtc = UtcOfFileTime(takenAt);
    lastMinute.push_back(lastTake);
    if (keep) {
      DWORD sequence = 0;
      if (PutBackOnClipboard(capture, &sequence) == PutBack::kPlaced) {
        ownSequence = sequence;
        accounting.OwnChange();
        accounting.CountFrom(sequence);
      }
    }
    ++taken;
  }
  notifier.Stop();
  if (ready && !listening && !goneAtStart) {
    log.Warn(error);
    ending(EndReason::kError, ",\"error\":" + JsonString(AnsiToUtf8(error)));
  }
  // Misses counted after the last capture taken go in the spool too, so
  // that they are said in order.
  if (ready) spoolMisses();
  bool cutShort = false;
  if (ready) cutShort = DrainVisibly(worker, spool, rate, log, dir, missedSoFar(), interrupted, interruptsSeen);
  if (ready) worker.Join();
  if (!worker.error().empty()) {
    log.Warn(worker.error());
    if (worker.budgetStop() != BudgetLimit::kNone)
      ending(EndReason::kBudget, ",\"limit\":" + JsonString(LimitText(worker.budgetStop(), run.budget)));
    else
      ending(EndReason::kError, ",\"error\":" + JsonString(AnsiToUtf8(worker.error())));
  }
  if (missedToSpool > 0) log.Missed(missedToSpool, worker.lastStored(), 0);  // the spool could not take them
  // What is not stored stays in the spool for the next watch.
  const std::uint64_t waiting = spool.waiting();
  if (!spool.Close())
    log.Warn(std::to_string(waiting) + (waiting == 1 ? " capture or miss waits" : " captures and misses wait") +
             " in " + spool.path() + (cutShort ? " (stopped at once)" : "") + ": the next watch in " + dir +
             " stores them first");
  if (worker.waitingLines() > 0) {
    const std::string n = std::to_string(worker.waitingLines());
    log.Warn(folder.journalWhole()
                 ? n + " index lines still wait in " + folder.journal() + ": the next watch in " + dir + " appends them"
                 : n + " index lines are not in " + dir + "\\index.csv and could not be written to " +
                       folder.journal() + ": the next watch in " + dir +
                       " gives their captures their lines from the .bin files");
  }
  if (spool.highWaiting() > 1)
    log.Note("storing fell behind: at most " + std::to_string(spool.highWaiting()) + " captures and misses (" +
             SizeText(spool.highBytes()) + ") waited in " + spool.path());
  if (worker.alreadyStored() > 0)
    log.Note(std::to_string(worker.alreadyStored()) +
             (worker.alreadyStored() == 1 ? " capture" : " captures") + " of the spool were stored already");
  const std::uint32_t stored = worker.stored();
  std::string verdicts;
  if (!measuring.limits.empty()) {
    verdicts = ": " + std::to_string(worker.passed()) + " passed, " + std::to_string(worker.failed()) +
               " failed the limits";
    extra += ",\"passed\":" + std::to_string(worker.passed()) + ",\"failed\":" + std::to_string(worker.failed());
    if (worker.stoppedAt() != 0) {
      // --stop-on-fail: the run ends at the first failing capture.
      log.Warn("stopped at " + CaptureFileName(worker.stoppedAt(), "bin") + ", the first capture that "
               "failed the limits (--stop-on-fail)");
      extra += ",\"failed_sequence\":" + std::to_string(worker.stoppedAt());
    }
    // A run with limits says by its exit code whether every capture passed.
    if (worker.failed() > 0) ending(EndReason::kLimits, "");
  }
  const std::uint64_t missed = missedSoFar();
  log.Note("stored " + std::to_string(stored) + (stored == 1 ? " capture" : " captures") + ", missed " +
           std::to_string(missed) + " in " + dir + verdicts + (interrupted ? " (interrupted)" : ""));
  const Outcome outcome = DecideOutcome(reasons, libraryError, stored);
  std::string names;
  for (EndReason r : outcome.reasons) names += std::string(names.empty() ? "" : ",") + JsonString(EndReasonName(r));
  extra += ",\"reasons\":[" + names + "]";
  log.End(stored, missed, EndReasonName(outcome.reason()), outcome.code, extra);
  return outcome.code;
}

}  // namespace

const Command kWatchCommand = {"watch", kWatchOptionSpecs, sizeof kWatchOptionSpecs / sizeof *kWatchOptionSpecs,
                               RunWatch};

}  // namespace ctl
