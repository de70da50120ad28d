// The statistics of a run's figures (pure): for every figure over the
// captures of each group of equal settings, the count of captures where it
// is defined, the mean, the extremes with the capture that holds each,
// and the sample standard deviation, in one streaming pass (Welford's
// method: memory does not grow with the captures); and the run's counts
// from its event log. Written as text, CSV and JSON.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ctl/output/figures.h"
#include "ctl/output/record.h"
#include "ctl/review/reading.h"

namespace ctl {

// A capture named in the statistics: its file, its sequence, the folder
// it is in (as given on the command line, its index there) and its time.
struct CaptureRef {
  std::string file;
  std::uint32_t sequence = 0;
  std::size_t folder = 0;
  std::string utc;
};

struct FigureStats {
  std::uint64_t n = 0;
  double mean = 0, m2 = 0, min = 0, max = 0;
  CaptureRef minAt, maxAt;
  // A value of the capture at: the first of equal extremes keeps its place.
  void Add(double v, const CaptureRef& at);
  // The sample standard deviation (n - 1); not defined below two values.
  bool HasSd() const { return n >= 2; }
  double Sd() const;
};

struct GroupStats {
  Settings settings;
  std::uint64_t captures = 0, passed = 0, failed = 0;
  std::string first, last;  // the earliest and latest take time
  FigureStats figures[kFigureCount];
};

// Everything stats shows. Figures are taken as shown: scaled, and judged
// against the limits, as measure does.
class Statistics {
 public:
  Statistics(const Scale& scale, const std::vector<Limit>& limits) : scale_(scale), limits_(limits) {}

  // A capture with its raw figures; returns the figures as shown and the
  // verdict (judged when limits were given).
  Verdict AddCapture(const CaptureFacts& facts, const CaptureRef& ref, Figures* shown = nullptr);
  // A capture the folder indexes whose figures cannot be had (its .bin is
  // gone, removed by a budget, or cannot be read).
  void AddUnread() { ++unread_; }
  // One line of a folder's event log (within the time asked for).
  void AddEvent(const EventFacts& e);
  // A folder read, and whether it had an event log: missed is known only
  // when every folder had one.
  void FolderRead(bool withLog) {
    ++folders_;
    logs_ += withLog;
  }
  // A line of an index that is no capture row (cut short, a sequence that
  // is no number): passed over, and counted.
  void AddSkipped() { ++skipped_; }
  std::uint64_t skipped() const { return skipped_; }
  // Captures the runs judged against a mask (watch --mask), those with
  // hits, and the hits in all.
  std::uint64_t maskJudged() const { return maskJudged_; }
  std::uint64_t maskFailed() const { return maskFailed_; }
  std::uint64_t maskHits() const { return maskHits_; }

  const std::vector<GroupStats>& groups() const { return groups_; }
  std::uint64_t captures() const { return captures_; }
  std::uint64_t unread() const { return unread_; }
  std::uint64_t missed() const { return missed_; }
  bool missedKnown() const { return folders_ > 0 && logs_ == folders_; }
  bool judged() const { return !limits_.empty(); }
  std::uint64_t passed() const { return passed_; }
  std::uint64_t failed() const { return failed_; }
  const std::string& first() const { return first_; }
  // The earliest start event's time and the latest end event's ("" when
  // the log holds none).
  const std::string& started() const { return started_; }
  const std::string& ended() const { return ended_; }
  const std::string& last() const { return last_; }
  const std::vector<std::string>& stations() const { return stations_; }
  const std::vector<std::string>& runs() const { return runs_; }
  const std::vector<std::string>& versions() const { return versions_; }
  // Each run's start options (JSON objects), in the order of the log.
  const std::vector<std::string>& options() const { return options_; }
  // How each run ended ("count", "interrupted"...), in the order of the log.
  const std::vector<std::string>& endings() const { return endings_; }
  const Scale& scale() const { return scale_; }

 private:
  Scale scale_;
  std::vector<Limit> limits_;
  std::vector<GroupStats> groups_;
  std::uint64_t captures_ = 0, unread_ = 0, missed_ = 0, passed_ = 0, failed_ = 0;
  std::uint64_t folders_ = 0, logs_ = 0, skipped_ = 0;
  std::uint64_t maskJudged_ = 0, maskFailed_ = 0, maskHits_ = 0;
  std::string first_, last_, started_, ended_;
  std::vector<std::string> stations_, runs_, versions_, options_, endings_;
};

// The forms of stats. Folders: the folders (or files) as given, for the
// captures' places.
//   text: the run's counts, then a table a group.
//   csv:  one row a figure and group (a header row first).
//   json: one object: the counts, then "groups", each with "settings"
//         and "figures" (n, mean, min, max, sd, min_capture, max_capture).
void WriteStatsText(const Statistics& s, const std::vector<std::string>& folders, Sink& out);
void WriteStatsCsv(const Statistics& s, const std::vector<std::string>& folders, Sink& out);
void WriteStatsJson(const Statistics& s, const std::vector<std::string>& foldersUtf8, Sink& out);

// A figure's number for people: up to 6 significant digits ("0.000123",
// "1.5e+06"); the exact text is in the CSV and the JSON.
std::string ShortNumber(double v);

}  // namespace ctl
