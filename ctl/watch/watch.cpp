// scopectl watch DIR: stores every capture that appears on the clipboard.
//
// A pipeline, so that taking never waits on storing:
//   taker   the main thread, which owns the notification window: on each
//           clipboard change it takes the capture (and so lets go of the
//           clipboard at once), accounts for what changed meanwhile
//           (Accounting) and hands the capture to the queue;
//   queue   bounded by the bytes it holds (kQueueBytes): when it is full
//           the taker leaves the capture on the clipboard, and a capture
//           overwritten there is counted as missed;
//   worker  a thread of its own: stores each capture's .bin, its other
//           forms (later, from the .bin, when storing is behind) and its
//           index line, in the order the captures were taken. Index lines
//           that cannot be appended (a reader holds index.csv) wait in the
//           IndexJournal and in DIR\index.journal.
// Before anything is taken, the folder is put in order: leftover temporary
// files of watch runs that are gone are removed, waiting journal lines are
// appended, captures without an index line get one, and forms a hard kill
// left unmade are made.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "ctl/capture.h"
#include "ctl/command.h"
#include "ctl/console.h"
#include "ctl/exitcodes.h"
#include "ctl/figures.h"
#include "ctl/names.h"
#include "ctl/notify.h"
#include "ctl/store.h"
#include "accounting.h"
#include "budget.h"
#include "host.h"
#include "journal.h"
#include "queue.h"
#include "runlog.h"
#include "runopts.h"

namespace ctl {
namespace {

// watch's own options, then those of the event log, idle alarm,
// application and budget (runopts.h).
const OptionSpec kWatchOptions[] = {
    {"--count", true},           {"--as", true},           {"--keep", false},
    {"--ndjson", false},         {"--quiet", false},       {"--idle", true},
    {"--stop-when-gone", false}, {"--max-captures", true}, {"--max-bytes", true},
    {"--min-free", true},        {"--when-full", true},    {"--measure", false},
    {"--limits", true},          {"--scale", true},        {"--unit", true},
    {"--stop-on-fail", false},   {"--from-trigger", false},
};

// What a run that measures adds to each capture: the figures as columns
// after the index's own and in the capture event (--measure; --limits
// implies it), the user's scale, the limits and their verdict.
struct Measuring {
  bool on = false;
  Scale scale;
  std::vector<Limit> limits;
  bool stopOnFail = false;
  // The figure columns of the index header ("" when not measuring).
  std::string Columns() const { return on ? FiguresCsvHeader(scale, !limits.empty()) : std::string(); }
};

// The queue holds at most this many bytes of captures (or one capture of
// any size); past half of it only the .bin of each capture is stored at
// once.
constexpr std::size_t kQueueBytes = 64u << 20;

struct FormInfo {
  unsigned bit;
  const char* extension;
};
const FormInfo kForms[] = {{kFormBin, "bin"}, {kFormCsv, "csv"}, {kFormJson, "json"}, {kFormSvg, "svg"}};

std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '\\' || last == '/' || last == ':' ? dir + name : dir + "\\" + name;
}

bool IsExists(DWORD e) { return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS; }
bool IsHeld(DWORD e) { return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION; }

std::string Utc(const SYSTEMTIME& t) {
  return UtcText(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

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

// What the taker hands the worker.
struct Taken {
  Capture* capture = nullptr;
  SYSTEMTIME time{};
  std::uint32_t missedBefore = 0;  // captures missed between the last take and this one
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
  std::string index() const { return Joined(dir_, "index.csv"); }
  std::string journal() const { return Joined(dir_, "index.journal"); }

  // The folder made when missing, its index checked, what an earlier run
  // left finished. False with *error (exit code 4).
  bool Begin(std::string* error);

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
      const std::string target = Joined(dir_, name);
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
    if (!ReadWholeFile(Joined(dir_, CaptureFileName(d.number, "bin")), &c.bytes, &c.size, error))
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
  void JournalLines(const std::string& lines, bool fresh) {
    HANDLE h = CreateFileA(journal().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           fresh ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;  // the lines still wait in memory
    LARGE_INTEGER zero{};
    SetFilePointerEx(h, zero, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(h, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    CloseHandle(h);
  }
  void JournalDone() { DeleteFileA(journal().c_str()); }

  // The captures in the folder and the bytes of their files.
  HeldCaptures Held() const {
    HeldCaptures held;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(Joined(dir_, "capture-*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::uint32_t n = CaptureNumberOf(found.cFileName);
        if (n != 0 && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          held.Add(n, (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow);
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    return held;
  }

  // Deletes the files of capture n (never the index, its journal or the
  // log); returns the names deleted. A file that cannot be deleted is
  // said on stderr and left.
  std::vector<std::string> Remove(std::uint32_t n, RunLog& log) const {
    std::vector<std::string> names, removed;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(Joined(dir_, CaptureFileName(n, "*")).c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        if (CaptureNumberOf(found.cFileName) == n && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          names.push_back(found.cFileName);
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    for (const std::string& name : names) {
      if (DeleteFileA(Joined(dir_, name).c_str())) removed.push_back(AnsiToUtf8(name));
      else log.Warn("cannot remove " + Joined(dir_, name) + ": " + ErrorText(GetLastError()));
    }
    return removed;
  }

  // The number after the highest capture-<n>.* in the folder.
  std::uint32_t NextNumber() const {
    std::uint32_t highest = 0;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(Joined(dir_, "capture-*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::uint32_t n = CaptureNumberOf(found.cFileName);
        if (n > highest) highest = n;
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    return highest + 1;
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
  bool FinishIndex(std::string* error);

  std::string dir_;
  unsigned forms_;
  const Measuring& measuring_;
  std::vector<std::string> carried_;
  bool fromTrigger_;
  std::string header_;  // this run's index header
};

bool Folder::Begin(std::string* error) {
  DWORD attributes = GetFileAttributesA(dir_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (!CreateFolders(dir_, error)) return false;
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = dir_ + " is not a folder";
    return false;
  }
  if (!CheckIndex(error)) return false;
  RemoveLeftovers();
  return FinishIndex(error);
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
void Folder::RemoveLeftovers() {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(Joined(dir_, "~capture-*.tmp").c_str(), &found);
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
    if (id != GetCurrentProcessId() && ProcessGone(id)) DeleteFileA(Joined(dir_, name).c_str());
  } while (FindNextFileA(h, &found));
  FindClose(h);
}

// Lines a journal kept, then a line for every stored capture without one
// (from its .bin, with the file's time and no format: recovered), then
// the forms a hard kill left unmade.
bool Folder::FinishIndex(std::string* error) {
  // Held by a reader (a spreadsheet): which captures have their line cannot
  // be known now. The lines a journal kept wait on with the new ones; the
  // rest is finished by the next watch in the folder.
  HANDLE probe = CreateFileA(index().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
  } else if (IsHeld(GetLastError())) {
    std::uint8_t* bytes = nullptr;
    std::int32_t size = 0;
    std::string ignored;
    if (ReadWholeFile(journal(), &bytes, &size, &ignored)) {
      std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
      std::free(bytes);
      for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        carried_.push_back(text.substr(at, end + 1 - at));
    }
    Message(index() + " is held by another program: index lines wait until it is free" +
            (carried_.empty() ? std::string()
                              : " (with the " + std::to_string(carried_.size()) + " an earlier watch left)") +
            "; captures an earlier watch left without a line get theirs from the next watch in the folder");
    return true;
  }
  std::string indexText;
  {
    std::uint8_t* bytes = nullptr;
    std::int32_t size = 0;
    std::string ignored;
    if (ReadWholeFile(index(), &bytes, &size, &ignored)) {
      indexText.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
      std::free(bytes);
    }
  }
  std::vector<std::uint32_t> indexed = IndexedSequences(indexText);
  std::string lines;
  std::size_t recovered = 0;
  {
    std::uint8_t* bytes = nullptr;
    std::int32_t size = 0;
    std::string ignored;
    if (ReadWholeFile(journal(), &bytes, &size, &ignored)) {
      const std::string text = IndexHeaderText() + std::string(reinterpret_cast<const char*>(bytes),
                                                               static_cast<std::size_t>(size));
      std::free(bytes);
      // Whole lines only, each once.
      std::size_t at = text.find('\n') + 1;
      for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end + 1 - at);
        const auto seq = IndexedSequences(IndexHeaderText() + line);
        if (seq.empty() || std::find(indexed.begin(), indexed.end(), seq[0]) != indexed.end()) continue;
        indexed.push_back(seq[0]);
        lines += line;
        ++recovered;
      }
    }
  }
  // The captures in the folder and the forms each has.
  struct Stored {
    std::uint32_t number;
    unsigned forms;
    FILETIME time;
  };
  std::vector<Stored> stored;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(Joined(dir_, "capture-*").c_str(), &found);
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
      auto it = std::find_if(stored.begin(), stored.end(), [&](const Stored& s) { return s.number == n; });
      if (it == stored.end()) {
        stored.push_back({n, 0, {}});
        it = stored.end() - 1;
      }
      it->forms |= bit;
      if (bit == kFormBin) it->time = found.ftLastWriteTime;
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  std::sort(stored.begin(), stored.end(), [](const Stored& a, const Stored& b) { return a.number < b.number; });
  unsigned later = 0;  // forms that a later capture has
  std::vector<std::pair<std::uint32_t, unsigned>> toMake;
  for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
    if (!(it->forms & kFormBin)) {
      later |= it->forms;
      continue;
    }
    const bool unindexed = std::find(indexed.begin(), indexed.end(), it->number) == indexed.end();
    const unsigned wanted = (later | (unindexed ? forms_ : 0)) & ~kFormBin & ~it->forms;
    if (wanted != 0) toMake.push_back({it->number, wanted});
    later |= it->forms;
    if (!unindexed) continue;
    Capture c;
    std::string why;
    if (!ReadWholeFile(Joined(dir_, CaptureFileName(it->number, "bin")), &c.bytes, &c.size, &why)) continue;
    SYSTEMTIME t;
    FileTimeToSystemTime(&it->time, &t);
    Record r = c.AsRecord();
    r.hasFormat = false;
    r.formatName.clear();
    lines += IndexLine(it->number, Utc(t), r);  // sorted by number below
    indexed.push_back(it->number);
    ++recovered;
  }
  if (!lines.empty()) {
    // Ascending sequence numbers.
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
      rows.push_back(lines.substr(at, end + 1 - at));
    // Each number has one row (journal lines and recovered ones exclude
    // each other), so a plain sort is stable enough.
    std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
      return std::strtoul(a.c_str(), nullptr, 10) < std::strtoul(b.c_str(), nullptr, 10);
    });
    std::string sorted;
    for (const std::string& r : rows) sorted += r;
    if (AppendIndex(sorted, error) != Append::kDone) {
      *error = "cannot finish what an earlier watch left: " + *error;
      return false;
    }
    Message("finished what an earlier watch left in " + dir_ + ": " + std::to_string(recovered) +
            (recovered == 1 ? " index line" : " index lines") + " appended");
  }
  JournalDone();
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

// The store worker: its own thread, fed through the queue.
class Worker {
 public:
  Worker(Folder& folder, unsigned forms, RunLog& log, const BudgetLimits& budget, HeldCaptures held,
         const Measuring& measuring)
      : folder_(folder),
        forms_(forms),
        log_(log),
        budget_(budget),
        held_(std::move(held)),
        measuring_(measuring),
        queue_(kQueueBytes) {
    InitializeCriticalSection(&lock_);
    ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    failed_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~Worker() {
    CloseHandle(ready_);
    CloseHandle(failed_);
    DeleteCriticalSection(&lock_);
  }

  bool Start(std::uint32_t first) {
    next_ = first;
    for (const std::string& line : folder_.carried()) journal_.Add(line);
    thread_ = CreateThread(nullptr, 0, &Worker::Main, this, 0, nullptr);
    return thread_ != nullptr;
  }

  // Hands a taken capture on; false (the capture stays the caller's) when
  // the queue is full.
  bool Push(const Taken& t) {
    EnterCriticalSection(&lock_);
    const bool ok = queue_.Push(t, static_cast<std::size_t>(t.capture->size));
    LeaveCriticalSection(&lock_);
    if (ok) SetEvent(ready_);
    return ok;
  }
  bool Full(std::size_t bytes) {
    EnterCriticalSection(&lock_);
    const bool full = !queue_.empty() && (bytes > queue_.limit() || queue_.bytes() > queue_.limit() - bytes);
    LeaveCriticalSection(&lock_);
    return full;
  }

  // Signalled when storing failed, or a capture failed its limits with
  // --stop-on-fail: the run ends.
  HANDLE failedEvent() const { return failed_; }

  // Stores everything queued, makes the forms left to make, and ends the
  // thread. After a failure: the captures not stored are handed back.
  void Finish(std::vector<Taken>* notStored) {
    EnterCriticalSection(&lock_);
    stopping_ = true;
    LeaveCriticalSection(&lock_);
    SetEvent(ready_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    if (failedCapture_.capture != nullptr) notStored->push_back(failedCapture_);
    Taken t;
    while (queue_.Pop(&t)) notStored->push_back(t);
  }

  const std::string& error() const { return error_; }
  // Set when the budget stopped the run (read after Finish).
  BudgetLimit budgetStop() const { return budgetStop_; }
  std::uint32_t stored() const { return stored_; }
  std::uint32_t lastStored() const { return last_; }
  // While it runs (for the heartbeat): stored so far, captures queued.
  std::uint32_t storedNow() { return static_cast<std::uint32_t>(InterlockedCompareExchange(&storedNow_, 0, 0)); }
  std::size_t queued() {
    EnterCriticalSection(&lock_);
    const std::size_t n = queue_.size();
    LeaveCriticalSection(&lock_);
    return n;
  }
  std::size_t highBytes() const { return queue_.highBytes(); }
  std::size_t highCount() const { return queue_.highCount(); }
  std::size_t waitingLines() const { return journal_.count(); }
  // With limits (read after Finish): captures that passed and failed; the
  // first failing capture's sequence when --stop-on-fail ended the run.
  std::uint32_t passed() const { return passed_; }
  std::uint32_t failed() const { return failedCount_; }
  std::uint32_t stoppedAt() const { return stoppedAt_; }

 private:
  static DWORD WINAPI Main(void* self) {
    static_cast<Worker*>(self)->Work();
    return 0;
  }

  void Work() {
    for (;;) {
      Taken t;
      EnterCriticalSection(&lock_);
      const bool popped = queue_.Pop(&t);
      const bool behind = queue_.behind();
      const bool stopping = stopping_;
      LeaveCriticalSection(&lock_);
      if (popped) {
        const Stored s = Store(t, behind);
        if (s == Stored::kNot) {
          failedCapture_ = t;
          SetEvent(failed_);
          return;
        }
        delete t.capture;
        if (s == Stored::kNotIndexed) return;
        continue;
      }
      if (journal_.count() > 0 && !FlushJournal()) return;
      if (!deferred_.empty()) {
        if (!MakeDeferred()) return;
        continue;
      }
      if (stopping) return;
      // While lines wait, look at the index again every 200 ms.
      WaitForSingleObject(ready_, journal_.count() > 0 ? 200 : INFINITE);
    }
  }

  bool Fail(const std::string& error) {
    error_ = error;
    SetEvent(failed_);
    return false;
  }

  enum class Stored { kDone, kNot, kNotIndexed };
  // The .bin (and, unless storing is behind, the other forms), then the
  // index line; a number someone else's file has is skipped.
  Stored Store(const Taken& t, bool behind) {
    const Record record = t.capture->AsRecord();
    const unsigned now = behind ? kFormBin : forms_;
    if (budget_.Any() && !MakeRoom(record)) return Stored::kNot;
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
    for (int tries = 0;; ++tries) {
      bool collided = false;
      std::string error;
      files.clear();
      if (folder_.StoreForms(next_, record, now, &collided, &error, &files, &bytes)) break;
      if (!collided || tries >= 100) {
        error_ = error;
        return Stored::kNot;
      }
      const std::uint32_t n = folder_.NextNumber();
      next_ = n > next_ + 1 ? n : next_ + 1;
    }
    const std::uint32_t number = next_++;
    if (now != forms_) deferred_.push_back({number, true, record.format, record.formatName});
    held_.Add(number, bytes);
    // Events: a miss is said where it happened, before the capture after it.
    if (t.missedBefore > 0) {
      log_.Warn("missed " + std::to_string(t.missedBefore) +
                (t.missedBefore == 1 ? " capture" : " captures") + " before " +
                CaptureFileName(number, "bin") +
                " (overwritten or taken by another program before watch could take it)");
      log_.Missed(t.missedBefore, last_, number);
    }
    Verdict verdict;
    RunLog::Measured measured;
    const std::string line = folder_.IndexLine(number, Utc(t.time), record, &verdict, &measured.figuresJson);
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
    if (!log_.Captured(number, Utc(t.time), files, bytes, record, line, measured, &error)) {
      Fail(error);
      return Stored::kNotIndexed;
    }
    if (verdict.judged && !verdict.pass && measuring_.stopOnFail && stoppedAt_ == 0) {
      // The taker stops taking; what it took already is still stored.
      stoppedAt_ = number;
      SetEvent(failed_);
    }
    return indexed ? Stored::kDone : Stored::kNotIndexed;
  }

  // The budget before a store: room made by removing the oldest captures
  // (--when-full rotate), or false when the capture does not fit.
  bool MakeRoom(const Record& record) {
    const std::uint64_t bytes = budget_.maxBytes || budget_.minFree ? FormsBytes(record, forms_) : 0;
    std::uint64_t free = UINT64_MAX;
    if (budget_.minFree != 0 && !FreeBytes(folder_.dir(), &free)) free = UINT64_MAX;
    BudgetLimits asStop = budget_;
    asStop.rotate = false;
    const BudgetLimit first = PlanStore(asStop, held_.list(), bytes, free).stop;
    const BudgetPlan plan = PlanStore(budget_, held_.list(), bytes, free);
    if (plan.stop != BudgetLimit::kNone) {
      budgetStop_ = plan.stop;
      error_ = "capture not stored: the budget " + LimitText(plan.stop, budget_) + " is reached";
      return false;
    }
    for (const HeldCapture& old : held_.TakeOldest(plan.remove))
      log_.Removed(old.sequence, folder_.Remove(old.sequence, log_), old.bytes, LimitText(first, budget_));
    return true;
  }

  // Appends what waits; a held index is no failure.
  bool FlushJournal() {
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
          folder_.JournalLines(journal_.pending(), true);
          log_.Warn(error + "; index lines wait in " + folder_.journal() +
                    " and are appended as soon as it is free");
          log_.Waiting("index", error);
        }
        return true;
      case Folder::Append::kFailed:
        break;
    }
    return Fail(error);
  }

  bool MakeDeferred() {
    std::string error;
    std::uint64_t bytes = 0;
    if (!folder_.MakeFormsFromBin(deferred_.front(), forms_, &error, &bytes)) return Fail(error);
    held_.Add(deferred_.front().number, bytes);
    deferred_.erase(deferred_.begin());
    return true;
  }

  Folder& folder_;
  unsigned forms_;
  RunLog& log_;
  BudgetLimits budget_;
  HeldCaptures held_;  // the captures in the folder, for the budget
  const Measuring& measuring_;
  std::uint32_t passed_ = 0, failedCount_ = 0, stoppedAt_ = 0;
  BudgetLimit budgetStop_ = BudgetLimit::kNone;
  std::uint32_t last_ = 0;  // the last sequence stored
  volatile LONG storedNow_ = 0;
  CRITICAL_SECTION lock_;
  BoundedQueue<Taken> queue_;
  HANDLE ready_ = nullptr, failed_ = nullptr, thread_ = nullptr;
  bool stopping_ = false;
  // The worker's own (read by the taker only after the thread ended).
  std::uint32_t stored_ = 0;
  std::uint32_t next_ = 1;
  std::vector<Deferred> deferred_;
  IndexJournal journal_;
  Taken failedCapture_;
  std::string error_;
};

int RunWatch(const ParsedArgs& args) {
  auto usage = [](const std::string& text) {
    Message("watch: " + text + "; scopectl --help");
    return kExitUsage;
  };
  if (args.positional.size() != 1) return usage(WordCountError(args.positional, "DIR"));
  if (args.positional[0].empty()) return usage("DIR '' is empty: name the folder to store the captures in");
  if (args.positional[0] == "-")
    return usage("DIR '-' is not a folder (watch writes files; --ndjson puts its events on stdout)");
  std::int32_t count = 0x7FFFFFFF;
  const bool counted = args.Value("--count") != nullptr;
  if (const std::string* c = args.Value("--count"))
    if (!ParseCount(*c, &count)) return usage("--count " + Quoted(*c) + ": takes a whole number from 1 on");
  unsigned forms = kFormBin;
  std::string error;
  if (const std::string* as = args.Value("--as"))
    if (!ParseForms(*as, &forms, &error)) return usage(error);
  // The raw record is always kept; --as adds the other forms to it.
  forms |= kFormBin;
  const bool keep = args.Has("--keep");
  RunOptions run;
  if (!ParseRunOptions(args, &run, &error)) return usage(error);
  Measuring measuring;
  measuring.on = args.Has("--measure");
  if (const std::string* spec = args.Value("--limits")) {
    if (!ParseLimits(*spec, &measuring.limits, &error)) return usage(error);
    measuring.on = true;  // a verdict goes with the figures it judges
  }
  if (const std::string* v = args.Value("--scale")) {
    if (!measuring.on) return usage("--scale " + Quoted(*v) + " scales the figures: it needs --measure or --limits");
    if (!ParseScale(*v, &measuring.scale, &error)) return usage(error);
  }
  if (const std::string* unit = args.Value("--unit")) {
    if (!measuring.scale.on)
      return usage("--unit " + Quoted(*unit) + " names the unit of --scale A,B, which is not given");
    measuring.scale.unit = *unit;
  }
  measuring.stopOnFail = args.Has("--stop-on-fail");
  if (measuring.stopOnFail && measuring.limits.empty())
    return usage("--stop-on-fail stops at the first capture that fails its limits: it needs --limits SPEC");
  const bool fromTrigger = args.Has("--from-trigger");
  if (fromTrigger && !(forms & kFormCsv))
    return usage("--from-trigger sets the time of the csv form: it needs csv in --as");
  const std::string& dir = args.positional[0];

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
  Folder folder(dir, forms, measuring, fromTrigger);
  if (!folder.Begin(&error)) {
    Message(error);
    return kExitNotStored;
  }
  RunLog log;
  std::string asked = OptionsJson(counted ? count : 0, forms, keep, run);
  asked.insert(asked.size() - 1, std::string(",\"measure\":") + (measuring.on ? "true" : "false") +
                                     ",\"limits\":" +
                                     (args.Value("--limits") ? JsonUtf8(AnsiToUtf8(*args.Value("--limits"))) : "null") +
                                     ",\"scale\":" +
                                     (args.Value("--scale") ? JsonUtf8(AnsiToUtf8(*args.Value("--scale"))) : "null") +
                                     ",\"unit\":" +
                                     (args.Value("--unit") ? JsonUtf8(AnsiToUtf8(*args.Value("--unit"))) : "null") +
                                     ",\"stop_on_fail\":" + (measuring.stopOnFail ? "true" : "false") +
                                     ",\"from_trigger\":" + (fromTrigger ? "true" : "false"));
  if (!log.Begin(dir, asked, run.ndjson, run.quiet, &error)) {
    Message(error);
    return kExitNotStored;
  }
  int code = kExitDone;
  std::string reason = "count", extra;
  auto ending = [&](int exitCode, const std::string& why, const std::string& fields) {
    code = exitCode;
    reason = why;
    extra = fields;
  };

  // What the folder holds already counts against the budget; a budget that
  // is full at the start (even after rotation) ends watch before it takes
  // anything.
  HeldCaptures held;
  bool ready = true;
  if (run.budget.Any()) {
    held = folder.Held();
    std::uint64_t free = UINT64_MAX;
    if (!FreeBytes(dir, &free)) free = UINT64_MAX;
    const BudgetPlan plan = PlanStore(run.budget, held.list(), 0, free);
    if (plan.stop != BudgetLimit::kNone) {
      const std::string text = LimitText(plan.stop, run.budget);
      log.Warn("nothing taken: the budget " + text + " is reached");
      ending(kExitBudget, "budget", ",\"limit\":" + JsonUtf8(text));
      ready = false;
    }
  }
  Worker worker(folder, forms, log, run.budget, std::move(held), measuring);
  if (ready && !worker.Start(folder.NextNumber())) {
    log.Warn("cannot start storing: " + ErrorText(GetLastError()));
    log.End(0, 0, "error", kExitNotStored);
    return kExitNotStored;
  }
  ClipboardNotifier notifier;
  bool listening = ready && notifier.Start();
  if (ready && !listening) error = "cannot watch the clipboard: " + ErrorText(GetLastError());
  // The application is looked for once watch listens, then once a second.
  bool present = ApplicationRunningNow();
  bool goneAtStart = false;
  if (listening && !present) {
    if (run.stopWhenGone) {
      log.Warn("the oscilloscope application is not running (--stop-when-gone)");
      ending(kExitNotRunning, "application gone", "");
      goneAtStart = true;
      listening = false;
    } else {
      log.Note("the oscilloscope application is not running; watch waits for captures all the same");
      log.Waiting("application", "it is not running; watch waits for captures all the same");
    }
  }

  Accounting accounting;
  std::vector<Taken> unpushed;
  std::int32_t taken = 0;
  std::uint32_t missedBefore = 0;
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
  std::size_t lastSize = 1;  // the last capture's size: the next one is likely as large
  // Whether what a take finds can be what the last look saw (a capture
  // there since watch started, one left or held, one a take failed on):
  // only a capture new since then has a notification of its own still to
  // come when none came before the take. After a take or an empty
  // clipboard, any capture is new; otherwise the clipboard's number tells
  // (read after the look, so that a doubt leaves it unchanged).
  DWORD lastLook = GetClipboardSequenceNumber();
  bool lookedAtEmpty = false;
  auto look = [&](Accounting::Found found, bool changed = false) {
    missedBefore += accounting.Look(found, changed);
    lookedAtEmpty = found == Accounting::Found::kTaken || found == Accounting::Found::kEmptyOwn ||
                    found == Accounting::Found::kEmptyForeign;
    lastLook = GetClipboardSequenceNumber();
  };
  while (listening && taken < count) {
    DWORD wait = again ? kHeldRetryMs : kTickMs;
    if (run.idleMs != 0) {
      const DWORD idleFor = GetTickCount() - lastTake;
      const DWORD left = idleFor >= run.idleMs ? 0 : run.idleMs - idleFor;
      if (left < wait) wait = left;
    }
    const ClipboardNotifier::Wait w = notifier.WaitForChange(wait, worker.failedEvent());
    if (w == ClipboardNotifier::kInterrupted) {
      interrupted = true;
      reason = "interrupted";
      break;
    }
    if (w == ClipboardNotifier::kSignalled) break;  // storing failed
    const DWORD now = GetTickCount();
    if (w == ClipboardNotifier::kTimeout && run.idleMs != 0 && now - lastTake >= run.idleMs) {
      log.Warn("no capture for " + std::to_string(run.idleMs / 1000) + " s (--idle): nothing came since " +
               lastTakeUtc);
      ending(kExitIdle, "idle", ",\"since_utc\":" + JsonUtf8(lastTakeUtc));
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
          ending(kExitNotRunning, "application gone", "");
          break;
        }
        // A wait for the application, as for a held index: followers see
        // one kind of event for everything watch waits on.
        if (!present) log.Waiting("application", "its main window went away; watch waits for captures all the same");
        else log.Resumed("application");
      }
      while (!lastMinute.empty() && now - lastMinute.front() >= 60000) lastMinute.pop_front();
      Heartbeat h;
      h.stored = worker.storedNow();
      h.missed = accounting.missed();
      h.lastMinute = lastMinute.size();
      h.queued = worker.queued();
      h.freeKnown = FreeBytes(dir, &h.freeBytes);
      log.Beat(h);
    }
    if (w == ClipboardNotifier::kTimeout && !again) continue;  // only the tick
    accounting.Notified(notifier.TakeNotes());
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
        look(sequence == afterOwnTake ? Accounting::Found::kEmptyOwn : Accounting::Found::kEmptyForeign);
        continue;
      }
    }
    if (ownSequence != 0 && GetClipboardSequenceNumber() == ownSequence) {
      look(Accounting::Found::kEmptyOwn);  // its own put-back
      continue;
    }
    if (worker.Full(lastSize)) {
      // Storing is far behind: the capture stays where it is for now.
      look(Accounting::Found::kLeft);
      again = true;
      continue;
    }
    Taken t;
    t.capture = new Capture;
    const bool changed = lookedAtEmpty || GetClipboardSequenceNumber() != lastLook;
    const Take take = library.TakeCapture(10, t.capture, &error);
    GetSystemTime(&t.time);
    if (take != Take::kTaken) {
      delete t.capture;
      if (take == Take::kNone) {
        // Held, or something there that the take did not get (held for
        // the take's attempts, or not a capture): looked at again before
        // it explains a change, so that a capture is not explained twice.
        again = clipboard.LookAgain();
        look(clipboard.held() || again ? Accounting::Found::kUnknown : Accounting::Found::kNotCapture);
        continue;
      }
      log.Warn(error);
      ending(take == Take::kLibrary ? kExitLibrary : kExitNotStored, "error",
             ",\"error\":" + JsonUtf8(AnsiToUtf8(error)));
      break;
    }
    accounting.OwnChange();
    afterOwnTake = GetClipboardSequenceNumber();
    if (t.capture->size <= 0) {
      // No record (the clipboard emptied by another program between the
      // change and the take leaves a format without data): nothing to
      // store or index.
      look(Accounting::Found::kNotCapture);
      log.Warn("took a capture of 0 bytes (no record: another program emptied the clipboard "
               "meanwhile): not stored");
      delete t.capture;
      continue;
    }
    look(Accounting::Found::kTaken, changed);
    lastTake = GetTickCount();
    lastTakeUtc = Utc(t.time);
    lastMinute.push_back(lastTake);
    if (keep) {
      DWORD sequence = 0;
      if (PutBackOnClipboard(*t.capture, &sequence) == PutBack::kPlaced) {
        ownSequence = sequence;
        accounting.OwnChange();
      }
    }
    // Event (taken).
    t.missedBefore = missedBefore;
    missedBefore = 0;
    lastSize = static_cast<std::size_t>(t.capture->size);
    // Full although checked: the worker cannot have grown the queue, so
    // this does not happen; never drop what was taken (rescued below when
    // the worker ended).
    bool pushed = worker.Push(t);
    while (!pushed && WaitForSingleObject(worker.failedEvent(), 10) != WAIT_OBJECT_0) pushed = worker.Push(t);
    if (!pushed) unpushed.push_back(t);
    ++taken;
  }
  notifier.Stop();
  std::vector<Taken> notStored;
  if (ready) worker.Finish(&notStored);
  notStored.insert(notStored.end(), unpushed.begin(), unpushed.end());
  if (!worker.error().empty()) {
    log.Warn(worker.error());
    if (worker.budgetStop() != BudgetLimit::kNone)
      ending(kExitBudget, "budget", ",\"limit\":" + JsonUtf8(LimitText(worker.budgetStop(), run.budget)));
    else
      ending(kExitNotStored, "error", ",\"error\":" + JsonUtf8(AnsiToUtf8(worker.error())));
  }
  // What could not be stored: the first back on the clipboard if it is
  // empty, the others in recovery files (each named on stderr).
  if (!notStored.empty()) log.Warn("");
  for (Taken& t : notStored) {
    RescueCapture(*t.capture, "");
    delete t.capture;
  }
  if (ready && !listening && !goneAtStart) {
    log.Warn(error);
    ending(kExitNotStored, "error", ",\"error\":" + JsonUtf8(AnsiToUtf8(error)));
  }
  // Misses after the last capture taken: no capture came after them.
  if (missedBefore > 0) log.Missed(missedBefore, worker.lastStored(), 0);
  if (worker.waitingLines() > 0)
    log.Warn(std::to_string(worker.waitingLines()) + " index lines still wait in " + folder.journal() +
             ": the next watch in " + dir + " appends them");
  if (worker.highCount() > 1)
    log.Warn("storing fell behind: at most " + std::to_string(worker.highCount()) + " captures (" +
             std::to_string((worker.highBytes() + 1023) / 1024) + " KiB) waited, of the " +
             std::to_string(kQueueBytes >> 20) + " MiB the queue may hold");
  const std::uint32_t stored = worker.stored();
  std::string verdicts;
  if (!measuring.limits.empty()) {
    verdicts = ": " + std::to_string(worker.passed()) + " passed, " + std::to_string(worker.failed()) +
               " failed the limits";
    extra += ",\"passed\":" + std::to_string(worker.passed()) + ",\"failed\":" + std::to_string(worker.failed());
    if (worker.stoppedAt() != 0 && code == kExitDone) {
      // --stop-on-fail: the run ends at the first failing capture.
      log.Warn("stopped at " + CaptureFileName(worker.stoppedAt(), "bin") + ", the first capture that "
               "failed the limits (--stop-on-fail)");
      reason = "limits";
      code = kExitLimits;
      extra += ",\"failed_sequence\":" + std::to_string(worker.stoppedAt());
    }
  }
  log.Note("stored " + std::to_string(stored) + (stored == 1 ? " capture" : " captures") + ", missed " +
           std::to_string(accounting.missed()) + " in " + dir + verdicts + (interrupted ? " (interrupted)" : ""));
  if (code == kExitDone && interrupted && stored == 0) code = kExitInterrupted;
  // A run with limits that ends as asked says by its exit code whether
  // every capture passed.
  if (code == kExitDone && worker.failed() > 0) code = kExitLimits;
  log.End(stored, accounting.missed(), reason, code, extra);
  return code;
}

}  // namespace

const Command kWatchCommand = {"watch", kWatchOptions, sizeof kWatchOptions / sizeof *kWatchOptions,
                               RunWatch};

}  // namespace ctl
