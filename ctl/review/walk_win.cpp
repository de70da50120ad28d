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
      if (!ReadWholeFile(binPath, &bytes, &size, &error) || size <= 0) {
        std::free(bytes);
        s_->AddUnread(ref);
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
    std::uint64_t before = s_->captures() + s_->unread();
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
        CaptureFacts facts;
        if (!ReadIndexRow(SplitCsvRow(line), columns, &facts) || !Within(facts.utc)) continue;
        const std::string file = CaptureFileName(facts.sequence, "bin");
        Take(facts, JoinPath(dir, file), folder, file);
      }
      if (!index.error().empty()) {
        *error = index.error();
        return false;
      }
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
    found_ += s_->captures() + s_->unread() - before;
    LineFile events;
    if (events.Open(JoinPath(dir, "events.ndjson"), &why, &missing)) {
      s_->EventLogRead();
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

  std::uint64_t found() const { return found_; }
  void Found(std::uint64_t n) { found_ += n; }

 private:
  const WalkOptions& o_;
  Statistics* s_;
  RunObserver* observer_;
  std::uint64_t found_ = 0;
};

}  // namespace

bool FolderHas(const std::string& dir, const std::string& name) {
  return GetFileAttributesA(JoinPath(dir, name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int WalkRuns(const std::vector<std::string>& inputs, const WalkOptions& options, Statistics* stats,
             RunObserver* observer) {
  Walk walk(options, stats, observer);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& path = inputs[i];
    std::string error;
    if (IsFolder(path)) {
      if (!walk.Folder(path, i, &error)) {
        Message(error);
        return 1;
      }
    } else if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      const std::uint64_t before = stats->captures() + stats->unread();
      walk.TakeBin(path, i);
      walk.Found(stats->captures() + stats->unread() - before);
    } else {
      Message(path + ": no such folder or file");
      return 1;
    }
  }
  if (stats->captures() == 0) {
    const bool windowed = !options.since.empty() || !options.until.empty();
    Message(std::string(windowed ? "no capture within the times asked for in " : "no capture in ") +
            (inputs.size() == 1 ? inputs[0] : std::string("the folders and files given")) +
            (stats->unread() > 0 ? " (" + std::to_string(stats->unread()) +
                                       " indexed captures whose .bin is gone or unreadable)"
                                 : std::string()));
    return 1;
  }
  return 0;
}

}  // namespace ctl
