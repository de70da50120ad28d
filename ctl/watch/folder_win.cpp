#include "ctl/watch/folder_win.h"

#include <cstdlib>
#include <cstring>

#include "ctl/capture/capture.h"
#include "ctl/capture/names.h"
#include "ctl/capture/store.h"
#include "ctl/console.h"
#include "ctl/output/plot.h"
#include "ctl/output/writers.h"
#include "ctl/watch/events.h"
#include "ctl/watch/host.h"

namespace ctl {
namespace {

struct FormInfo {
  unsigned bit;
  const char* extension;
};
const FormInfo kForms[] = {{kFormBin, "bin"}, {kFormCsv, "csv"}, {kFormJson, "json"}, {kFormSvg, "svg"}};

bool IsExists(DWORD e) { return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS; }
bool IsHeld(DWORD e) { return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION; }

bool ProcessGone(DWORD pid) {
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (p == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool gone = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
  CloseHandle(p);
  return gone;
}

// Calls each(found) for every file matching pattern in dir.
template <typename Each>
void ForEachFile(const std::string& dir, const std::string& pattern, Each each) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(JoinPath(dir, pattern).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) each(found);
  } while (FindNextFileA(h, &found));
  FindClose(h);
}

std::uint64_t SizeOf(const WIN32_FIND_DATAA& found) {
  return (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
}

}  // namespace

Folder::Folder(std::string dir, unsigned forms, const Measuring& measuring, bool fromTrigger)
    : dir_(std::move(dir)),
      forms_(forms),
      measuring_(measuring),
      fromTrigger_(fromTrigger),
      header_(IndexHeaderText(measuring.Columns())),
      newHeader_(header_) {}

std::string Folder::index() const { return JoinPath(dir_, "index.csv"); }
std::string Folder::journal() const { return JoinPath(dir_, "index.journal"); }

void Folder::MarkIndexed(std::uint32_t n) {
  if (indexed_.empty() || n > indexed_.back()) indexed_.push_back(n);
  else if (!Indexed(n)) indexed_.insert(std::upper_bound(indexed_.begin(), indexed_.end(), n), n);
}

bool Folder::FinishLater(const std::vector<std::uint32_t>& spooled, const std::vector<std::uint32_t>& pending,
                         std::string* error) {
  if (indexKnown_) return false;
  if (!FinishIndex(spooled, pending, false, error)) {
    indexKnown_ = true;  // said once; the next watch tries again
    return false;
  }
  return indexKnown_;
}

std::string Folder::IndexLine(std::uint32_t number, const std::string& utc, const Record& record,
                              const TriggerFields& trigger, Verdict* verdict, std::string* figuresJson) const {
  StringSink line;
  WriteIndexLine(number, utc, record, line.sink);
  line.sink.Finish();
  if (triggerColumns_) line.text.insert(line.text.size() - 2, TriggerCsv(trigger));
  if (!measuring_.on) return line.text;
  const Figures raw = FiguresOf(record);
  Verdict v = Judge(Scaled(raw, measuring_.scale), measuring_.limits, measuring_.scale);
  if (measuring_.masked) JudgeMask(measuring_.mask, record, &v);  // both must pass
  if (verdict != nullptr) *verdict = v;
  if (figuresJson != nullptr) {
    // The event's figures carry the mask's counts; its verdict is apart.
    Verdict counts;
    counts.masked = v.masked;
    counts.maskHits = v.maskHits;
    counts.maskFirst = v.maskFirst;
    counts.maskFirstS = v.maskFirstS;
    counts.maskReason = v.maskReason;
    *figuresJson = FiguresJsonObject(raw, measuring_.scale, counts);
  }
  return line.text.substr(0, line.text.size() - 2) + "," + FiguresCsvRow(raw, measuring_.scale, v) + "\r\n";
}

bool Folder::StoreForms(std::uint32_t* number, const Record& record, unsigned forms, std::string* error,
                        std::vector<std::string>* names, std::uint64_t* bytes, FitsCheck fits, void* context) {
  // Every form is written once, as a temporary file beside its target,
  // counting its bytes; only then is the budget asked, and only a capture
  // that fits is put in place.
  struct Form {
    const FormInfo* info;
    NewFile file;
    std::uint64_t bytes = 0;
  };
  std::vector<Form> written(sizeof kForms / sizeof *kForms);
  std::size_t count = 0;
  std::uint64_t total = 0;
  for (const FormInfo& f : kForms) {
    if (!(forms & f.bit)) continue;
    Form& form = written[count++];
    form.info = &f;
    if (!form.file.CreateBeside(JoinPath(dir_, CaptureFileName(*number, f.extension)), error)) return false;
    if (f.bit == kFormBin) {
      form.file.Write(record.bytes, static_cast<std::size_t>(record.size));
      form.bytes = static_cast<std::uint64_t>(record.size);
    } else {
      // Counted on the way to the file: the bytes of the budget and of
      // the capture event.
      struct Counted {
        NewFile* file;
        std::uint64_t* bytes;
      } counting{&form.file, &form.bytes};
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
    if (!form.file.Close(error)) return false;
    total += form.bytes;
  }
  if (fits != nullptr && !fits(context, total, error)) return false;
  // Put in place, the .bin first. A .bin of that number that exists is
  // someone else's (or an earlier run's): the next free number is taken.
  std::vector<std::string> placed;
  std::uint64_t counted = 0;
  for (int tries = 0;;) {
    bool collided = false;
    for (std::size_t i = 0; i < count && !collided; ++i) {
      Form& form = written[i];
      const std::string name = CaptureFileName(*number, form.info->extension);
      const std::string target = JoinPath(dir_, name);
      if (!form.file.MoveTo(target, false, error)) {
        if (IsExists(form.file.lastError())) {
          if (form.info->bit != kFormBin) continue;  // made before, by an earlier run
          if (++tries < 100) {
            collided = true;
            break;
          }
        }
        // A capture is stored whole or not at all: when its .bin is part
        // of this store, what was put in place of it goes again, so that a
        // capture handed back (to the clipboard, a recovery file) is not
        // also found in the folder by the next watch.
        if (forms & kFormBin)
          for (const std::string& path : placed) DeleteFileA(path.c_str());
        return false;
      }
      placed.push_back(target);
      counted += form.bytes;
      if (names != nullptr) names->push_back(AnsiToUtf8(name));
    }
    if (!collided) break;
    const std::uint32_t n = NextNumber();
    *number = n > *number + 1 ? n : *number + 1;
  }
  if (bytes != nullptr) *bytes = counted;
  return true;
}

bool Folder::MakeFormsFromBin(const Deferred& d, unsigned forms, std::string* error, std::uint64_t* bytes) {
  Capture c;
  if (!ReadWholeFile(JoinPath(dir_, CaptureFileName(d.number, "bin")), &c.bytes, &c.size, error)) return false;
  Record r = c.AsRecord();
  r.hasFormat = d.hasFormat;
  r.format = d.format;
  r.formatName = d.formatName;
  std::uint32_t number = d.number;
  return StoreForms(&number, r, forms & ~kFormBin, error, nullptr, bytes);
}

bool Folder::SameBin(std::uint32_t n, const std::uint8_t* data, std::uint32_t size) const {
  Capture c;
  std::string ignored;
  if (!ReadWholeFile(JoinPath(dir_, CaptureFileName(n, "bin")), &c.bytes, &c.size, &ignored)) return false;
  return static_cast<std::uint32_t>(c.size) == size && (size == 0 || std::memcmp(c.bytes, data, size) == 0);
}

bool Folder::ComposeIndexAppend(void* self, const FileEnd& end, const std::string& lines, std::string* text,
                                std::string* error) {
  Folder& folder = *static_cast<Folder*>(self);
  if (end.size > 0) {
    IndexStart start = CheckIndexStart(end.head, folder.header_);
    // Held when this run began, and an earlier scopectl's index after all:
    // continued in its form, the lines that waited put in it too.
    if (start == IndexStart::kEarlier && folder.triggerColumns_) {
      folder.SwitchToEarlierForm();
      start = IndexStart::kOurs;
    }
    if (start != IndexStart::kOurs) {
      *error = folder.ForeignIndex(start);
      return false;
    }
  }
  *text = AppendText(end.size, end.last, folder.triggerColumns_ ? lines : InEarlierForm(lines, folder.newHeader_),
                     folder.header_);
  return true;
}

void Folder::SwitchToEarlierForm() {
  header_ = EarlierHeaderText(newHeader_);
  triggerColumns_ = false;
  Message(index() + " was begun by an earlier scopectl, without the trigger settings' columns: this run "
                    "continues it in that form (the trigger settings are in the capture events; watch "
                    "into a new folder to have them in the index)");
}

AppendResult Folder::AppendIndex(const std::string& lines, std::string* error) {
  return AppendLines(index(), lines, error, &ComposeIndexAppend, this, header_.size());
}

bool Folder::JournalLines(const std::string& lines, bool fresh, std::string* error) {
  const bool ok = WriteJournal(journal(), lines, fresh, error);
  journalWhole_ = ok && (fresh || journalWhole_);
  return ok;
}

void Folder::JournalDone() {
  DeleteFileA(journal().c_str());
  journalWhole_ = true;
}

FolderCaptures Folder::Captures() const {
  FolderCaptures inFolder;
  ForEachFile(dir_, "capture-*", [&](const WIN32_FIND_DATAA& found) {
    const std::uint32_t n = CaptureNumberOf(found.cFileName);
    if (n != 0) inFolder.Add(n, SizeOf(found));
  });
  return inFolder;
}

std::vector<std::string> Folder::Remove(std::uint32_t n, RunLog& log) const {
  std::vector<std::string> names, removed;
  ForEachFile(dir_, CaptureFileName(n, "*"), [&](const WIN32_FIND_DATAA& found) {
    if (CaptureNumberOf(found.cFileName) == n) names.push_back(found.cFileName);
  });
  for (const std::string& name : names) {
    if (DeleteFileA(JoinPath(dir_, name).c_str())) removed.push_back(AnsiToUtf8(name));
    else log.Warn("cannot remove " + JoinPath(dir_, name) + ": " + ErrorText(GetLastError()));
  }
  return removed;
}

std::uint32_t Folder::HighestBelow(std::uint32_t limit) const {
  std::uint32_t highest = 0;
  ForEachFile(dir_, "capture-*", [&](const WIN32_FIND_DATAA& found) {
    const std::uint32_t n = CaptureNumberOf(found.cFileName);
    if (n > highest && n < limit) highest = n;
  });
  return highest;
}

std::string Folder::ForeignIndex(IndexStart start) const {
  if (start == IndexStart::kOtherColumns)
    return index() + " has other columns than this run writes (a watch with other --measure, --limits "
                     "or --scale options made it): watch does not mix two tables in one file (watch into "
                     "another folder, or give that run's options)";
  return index() + " begins with a header that is not watch's: watch does not mix its lines into "
                   "another table (move that file away, or watch into another folder)";
}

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
  if (start == IndexStart::kEarlier) {
    // One table per file: this run's lines take the index's form, and the
    // trigger settings go into the capture events only.
    SwitchToEarlierForm();
    return true;
  }
  *error = ForeignIndex(start);
  return false;
}

// "~capture-000042.bin.<pid>-<n>.tmp": the temporary names watch creates.
// Run before this watch writes any: one with this process's id was left
// by an earlier process that had the same id (Wine gives ids out again).
void Folder::RemoveLeftovers() {
  ForEachFile(dir_, "~capture-*.tmp", [&](const WIN32_FIND_DATAA& found) {
    const std::string name = found.cFileName;
    if (CaptureNumberOf(name.substr(1)) == 0) return;
    const std::size_t dash = name.rfind('-');
    const std::size_t dot = name.rfind('.', dash);
    if (dash == std::string::npos || dot == std::string::npos) return;
    const std::string pid = name.substr(dot + 1, dash - dot - 1);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return;
    const DWORD id = static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10));
    if (id == GetCurrentProcessId() || ProcessGone(id)) DeleteFileA(JoinPath(dir_, name).c_str());
  });
}

std::string Folder::LinesFromBin(RecoveryPlan* plan,
                                 const std::vector<std::pair<std::uint32_t, FILETIME>>& binTimes) {
  std::string lines;
  for (std::uint32_t n : plan->fromBin) {
    Capture c;
    std::string why;
    // Unreadable, or empty (no record: watch stores none of 0 bytes): no
    // line after all.
    if (!ReadWholeFile(JoinPath(dir_, CaptureFileName(n, "bin")), &c.bytes, &c.size, &why) || c.size == 0) {
      plan->indexed.erase(std::find(plan->indexed.begin(), plan->indexed.end(), n));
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
    TriggerFields trigger;  // not known from a .bin alone
    for (const Known& k : known_)
      if (k.number == n) {  // what the spool said of it: as if never interrupted
        utc = k.utc;
        r.hasFormat = true;
        r.format = k.format;
        r.formatName = k.formatName;
        trigger = k.trigger;
      }
    lines += IndexLine(n, utc, r, trigger);
    fromBin_.push_back(n);
  }
  return lines;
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
      carried_ = CsvRows(text);
    }
    Message(index() + " is held by another program: index lines wait until it is free" +
            (carried_.empty() ? std::string()
                              : " (with the " + std::to_string(carried_.size()) + " an earlier watch left)") +
            "; what an earlier watch left unfinished is finished as soon as it is free");
    return true;
  }
  // What the index, the journal and the files say.
  std::string indexText, journalText;
  ReadTextFile(index(), &indexText);
  ReadTextFile(journal(), &journalText);
  std::vector<FolderFile> files;
  std::vector<std::pair<std::uint32_t, FILETIME>> binTimes;
  ForEachFile(dir_, "capture-*", [&](const WIN32_FIND_DATAA& found) {
    const std::string name = found.cFileName;
    const std::uint32_t n = CaptureNumberOf(name);
    if (n == 0) return;
    const std::string ext = name.substr(name.find('.') + 1);
    unsigned bit = 0;
    for (const FormInfo& f : kForms)
      if (lstrcmpiA(ext.c_str(), f.extension) == 0) bit = f.bit;
    if (bit == 0) return;
    auto it = std::find_if(files.begin(), files.end(), [&](const FolderFile& f) { return f.number == n; });
    if (it == files.end()) {
      files.push_back({n, 0});
      it = files.end() - 1;
    }
    it->forms |= bit;
    if (bit == kFormBin) binTimes.push_back({n, found.ftLastWriteTime});
  });
  // The plan, applied: lines appended, forms made.
  RecoveryPlan plan = PlanRecovery(indexText, journalText, pending, spooled, files, forms_);
  const std::string lines = plan.journalLines + LinesFromBin(&plan, binTimes);
  if (!lines.empty()) {
    if (AppendIndex(RowsInOrder(lines), error) != AppendResult::kDone) {
      *error = "cannot finish what an earlier watch left: " + *error;
      return false;
    }
    const std::size_t recovered = CsvRows(lines).size();
    Message("finished what an earlier watch left in " + dir_ + ": " + std::to_string(recovered) +
            (recovered == 1 ? " index line" : " index lines") + " appended");
  }
  JournalDone();
  indexed_ = plan.indexed;
  indexKnown_ = true;
  std::size_t made = 0;
  for (auto it = plan.toMake.rbegin(); it != plan.toMake.rend(); ++it) {
    if (!std::binary_search(indexed_.begin(), indexed_.end(), it->first)) continue;  // no capture after all
    std::string why;
    if (!MakeFormsFromBin(Deferred{it->first, false, 0, ""}, it->second | kFormBin, &why)) {
      *error = "cannot make the forms an earlier watch left unmade: " + why;
      return false;
    }
    ++made;
  }
  if (made > 0)
    Message("made the forms an earlier watch left unmade for " + std::to_string(made) +
            (made == 1 ? " capture" : " captures"));
  return true;
}

void Folder::CompleteEvents(RunLog& log, std::uint32_t coming) {
  if (!indexKnown_ || indexed_.empty()) return;
  std::string events, indexText;
  if (!ReadTextFile(JoinPath(dir_, "events.ndjson"), &events)) return;  // held: next time
  ReadTextFile(index(), &indexText);
  std::vector<std::uint32_t> logged = CaptureEventSequences(events);
  std::sort(logged.begin(), logged.end());
  std::vector<std::uint32_t> lacking;
  for (std::uint32_t n : indexed_)
    if (n != coming && !std::binary_search(logged.begin(), logged.end(), n)) lacking.push_back(n);
  std::sort(lacking.begin(), lacking.end());
  for (std::uint32_t n : lacking) {
    const bool fromBin = std::find(fromBin_.begin(), fromBin_.end(), n) != fromBin_.end();
    std::string utc = IndexedTime(indexText, n);
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
    ForEachFile(dir_, CaptureFileName(n, "*"), [&](const WIN32_FIND_DATAA& found) {
      if (CaptureNumberOf(found.cFileName) != n) return;
      files.push_back(AnsiToUtf8(found.cFileName));
      bytes += SizeOf(found);
    });
    std::sort(files.begin(), files.end());
    Capture c;
    std::string why;
    const bool read = ReadWholeFile(JoinPath(dir_, CaptureFileName(n, "bin")), &c.bytes, &c.size, &why);
    Record r = read ? c.AsRecord() : Record{nullptr, 0, false, 0, std::string()};
    // The format its index line names (none for a line made from a .bin).
    r.formatName.clear();
    r.hasFormat = IndexedFormat(indexText, n, &r.format, &r.formatName);
    RunLog::Measured measured;
    if (read && measuring_.on) {
      Verdict v;
      IndexLine(n, utc, r, TriggerFields(), &v, &measured.figuresJson);
      if (v.judged) {
        measured.verdict = v.pass ? "pass" : "fail";
        for (int id : v.failing) measured.failing.push_back(kFigureNames[id]);
        if (!v.maskReason.empty()) measured.failing.push_back("mask");
      }
    }
    std::string error;
    log.Captured(n, utc.empty() ? NowUtc() : utc, files, bytes, r, std::string(), measured,
                 IndexedTrigger(indexText, n), &error, fromBin ? "bin" : "index");
  }
  if (!lacking.empty())
    log.Note("gave " + std::to_string(lacking.size()) +
             (lacking.size() == 1 ? " index line its capture event" : " index lines their capture events") +
             " (recovered: an earlier watch ended before it wrote them)");
}

}  // namespace ctl
