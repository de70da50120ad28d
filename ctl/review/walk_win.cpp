#include "ctl/review/walk_win.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "ctl/capture/capture.h"
#include "ctl/capture/names.h"
#include "ctl/capture/store.h"
#include "ctl/console.h"
#include "ctl/watch/host.h"

namespace ctl {
namespace {

class Walk {
 public:
  Walk(const WalkOptions& o, Statistics* s, RunObserver* observer) : o_(o), s_(s), observer_(observer) {}

  bool Within(const std::string& utc) const {
    if (o_.since.empty() && o_.until.empty()) return true;
    if (utc.empty()) return false;
    return (o_.since.empty() || utc >= o_.since) && (o_.until.empty() || utc <= o_.until);
  }

  // A capture whose figures are known or read from its .bin now (only
  // then is the file looked at).
  void Take(CaptureFacts facts, const std::string& binPath, std::size_t folder, const std::string& file) {
    const CaptureRef ref{file, facts.sequence, folder, facts.utc};
    std::uint8_t* bytes = nullptr;
    std::int32_t size = 0;
    Record record{nullptr, 0, false, 0, std::string()};
    if (!facts.hasFigures) {
      std::string error;
      // A record holds its 36-byte header and a sample at least.
      if (!ReadWholeFile(binPath, &bytes, &size, &error) || size <= 36) {
        std::free(bytes);
        s_->AddUnread();
        if (size > 0 && size <= 36) ++tooShort_;
        return;
      }
      record = Record{bytes, size, false, 0, std::string()};
      facts.figures = FiguresOf(record);
      if (facts.settings.empty()) facts.settings = SettingsOf(record);
      facts.hasFigures = true;
    }
    Figures shown;
    const Verdict v = s_->AddCapture(facts, ref, &shown);
    if (observer_ != nullptr) observer_->Capture(facts, ref, shown, v, binPath, bytes != nullptr ? &record : nullptr);
    std::free(bytes);
  }

  // A .bin without an index: its settings and figures from its bytes.
  void TakeBin(const std::string& path, std::size_t folder) {
    CaptureFacts facts;
    facts.sequence = CaptureNumberOf(NameOf(path));
    facts.utc = FileTimeText(path);
    if (!Within(facts.utc)) return;
    Take(facts, path, folder, NameOf(path));
  }

  // A folder: its index (else its .bin files), then its event log.
  bool Folder(const std::string& dir, std::size_t folder, std::string* error) {
    LineFile index;
    bool missing = false;
    std::string why;
    std::uint64_t skippedHere = 0;
    if (index.Open(JoinPath(dir, "index.csv"), &why, &missing)) {
      std::string line;
      IndexColumns columns;
      if (index.Next(&line)) columns = ReadIndexHeader(line);
      if (!columns.Usable()) {
        *error = JoinPath(dir, "index.csv") + " is not an index that watch wrote (its header lacks sequence, "
                 "time_utc or the settings)";
        return false;
      }
      while (index.Next(&line)) {
        // A Label or format name holding a line break: the row goes on.
        for (std::string more; CsvRowOpen(line) && line.size() < 65536 && index.Next(&more);) line += more;
        CaptureFacts facts;
        if (!ReadIndexRow(SplitCsvRow(line), columns, &facts)) {
          if (line.find_first_not_of(" \t\r\n") != std::string::npos) {
            s_->AddSkipped();
            ++skippedHere;
          }
          continue;
        }
        if (!Within(facts.utc)) continue;
        const std::string file = CaptureFileName(facts.sequence, "bin");
        Take(facts, JoinPath(dir, file), folder, file);
      }
      if (!index.error().empty()) {
        *error = index.error();
        return false;
      }
      if (skippedHere > 0)
        Message(JoinPath(dir, "index.csv") + ": " + std::to_string(skippedHere) +
                (skippedHere == 1 ? " line is" : " lines are") +
                " no capture row (cut short, or a sequence that is no number): passed over");
    } else if (missing) {
      std::vector<std::string> bins;
      WIN32_FIND_DATAA found;
      HANDLE h = FindFirstFileA(JoinPath(dir, "*.bin").c_str(), &found);
      if (h != INVALID_HANDLE_VALUE) {
        do {
          if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) bins.push_back(found.cFileName);
        } while (FindNextFileA(h, &found));
        FindClose(h);
      }
      std::sort(bins.begin(), bins.end());
      for (const std::string& b : bins) TakeBin(JoinPath(dir, b), folder);
    } else {
      *error = why;
      return false;
    }
    LineFile events;
    const bool logged = events.Open(JoinPath(dir, "events.ndjson"), &why, &missing);
    s_->FolderRead(logged);
    if (logged) {
      std::string line;
      while (events.Next(&line)) {
        EventFacts e;
        if (!ReadEventLine(line, &e) || !Within(e.time)) continue;
        s_->AddEvent(e);
        if (observer_ != nullptr) observer_->Event(e, folder);
      }
    }
    return true;
  }

  std::uint64_t tooShort() const { return tooShort_; }

 private:
  std::uint64_t tooShort_ = 0;
  const WalkOptions& o_;
  Statistics* s_;
  RunObserver* observer_;
};

}  // namespace

bool FolderHas(const std::string& dir, const std::string& name) {
  return GetFileAttributesA(JoinPath(dir, name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

bool EndsWithBin(const std::string& path) {
  const std::size_t n = path.size();
  return n > 4 && path[n - 4] == '.' && (path[n - 3] | 0x20) == 'b' && (path[n - 2] | 0x20) == 'i' &&
         (path[n - 1] | 0x20) == 'n';
}

}  // namespace

std::string PlaceOf(const std::string& input) {
  if (IsFolder(input)) return input;
  std::string dir = FolderOf(input);
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') && dir[dir.size() - 2] != ':') dir.pop_back();
  return dir.empty() ? "." : dir;
}

int WalkRuns(const std::vector<std::string>& inputs, const WalkOptions& options, Statistics* stats,
             RunObserver* observer) {
  Walk walk(options, stats, observer);
  // Each place once, however it is named: a folder given twice, or a
  // capture file inside a folder given too, is counted once.
  std::vector<std::string> folders, files;
  for (const std::string& path : inputs)
    if (IsFolder(path)) folders.push_back(SamePlace(path));
  std::vector<std::string> seenFolders;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& path = inputs[i];
    std::string error;
    if (IsFolder(path)) {
      const std::string place = SamePlace(path);
      if (std::find(seenFolders.begin(), seenFolders.end(), place) != seenFolders.end()) {
        Message(path + ": given before: counted once");
        continue;
      }
      seenFolders.push_back(place);
      if (!walk.Folder(path, i, &error)) {
        Message(error);
        return 1;
      }
    } else if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      if (!EndsWithBin(path)) {
        Message(path + ": not a capture file (.bin): stats and report take watch folders and .bin captures");
        return 2;
      }
      const std::string place = SamePlace(path);
      if (std::find(files.begin(), files.end(), place) != files.end() ||
          std::find(folders.begin(), folders.end(), SamePlace(PlaceOf(path))) != folders.end()) {
        Message(path + ": given before, or in a folder given: counted once");
        continue;
      }
      files.push_back(place);
      walk.TakeBin(path, i);
    } else {
      Message(path + ": no such folder or file");
      return 1;
    }
  }
  if (walk.tooShort() > 0)
    Message(std::to_string(walk.tooShort()) + (walk.tooShort() == 1 ? " file holds" : " files hold") +
            " no capture (36 bytes or fewer: no samples): not counted");
  if (stats->captures() == 0) {
    const bool windowed = !options.since.empty() || !options.until.empty();
    Message(std::string(windowed ? "no capture within the times asked for in " : "no capture in ") +
            (inputs.size() == 1 ? inputs[0] : std::string("the folders and files given")) +
            (stats->unread() > 0 ? " (" + std::to_string(stats->unread()) +
                                       (stats->unread() == 1 ? " capture whose .bin is gone or unreadable)"
                                                             : " captures whose .bin is gone or unreadable)")
                                 : std::string()));
    return 1;
  }
  return 0;
}

}  // namespace ctl
