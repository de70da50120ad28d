// The report of a run (pure): one HTML file that needs nothing else
// (inline CSS and SVG, no script, no address outside the run's folders),
// reading like a test station's report: the verdict first, the statistics
// with links to the captures behind each extreme, a trend and a histogram
// a figure, the run in one picture, the failing captures, and the events
// that matter on one time line. Its pictures reduce what they draw, so its
// size stays bounded however many captures the run holds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ctl/output/figures.h"
#include "ctl/output/record.h"
#include "ctl/review/reading.h"
#include "ctl/review/stats.h"

namespace ctl {

// What the report gathers while the run is read (besides the statistics):
// a point a capture for the trends (a few bytes each), the first failing
// captures, and the events that matter.
class ReportData {
 public:
  static constexpr std::size_t kFailingDrawn = 50;
  static constexpr std::size_t kEventsListed = 200;

  struct Point {
    double t;  // seconds since 1970 (NaN when the capture's time is unknown)
    float v[kFigureCount];
    std::uint16_t defined;  // bit k: figure k is defined
    bool failed;
  };
  struct Failing {
    CaptureRef ref;
    std::vector<std::string> why;
    bool hasSvg;
    std::string picture;  // a small SVG of the capture ("" when its .bin is gone)
  };
  struct Event {
    double t;
    std::string time, kind, text;
  };

  void Capture(const CaptureRef& ref, const Figures& shown, const Verdict& v, bool hasSvg);
  void AddEvent(const EventFacts& e, std::size_t folder, std::size_t folders);

  const std::vector<Point>& points() const { return points_; }
  std::vector<Failing>& failing() { return failing_; }
  const std::vector<Failing>& failing() const { return failing_; }
  std::uint64_t failedCount() const { return failedCount_; }
  const std::vector<Event>& events() const { return events_; }
  std::uint64_t eventCount() const { return eventCount_; }
  // Events drawn on the time line: (time, kind) for each, reduced.
  const std::vector<std::pair<double, std::string>>& marks() const { return marks_; }

 private:
  std::vector<Point> points_;
  std::vector<Failing> failing_;
  std::uint64_t failedCount_ = 0, eventCount_ = 0;
  std::vector<Event> events_;
  std::vector<std::pair<double, std::string>> marks_;
};

struct ReportInput {
  std::string title;    // UTF-8; "" for the folders' names
  std::string version;  // the scopectl that writes the report
  std::vector<Limit> limits;
  std::vector<std::string> folders;  // as given (UTF-8)
  // Each folder's link from the report's own folder ("", "run1/",
  // "../lab/run1/", or a file: address), already escaped for an href.
  std::vector<std::string> links;
  // The captures (folder, sequence) whose .bin is there (the others are
  // named without a link), and those that have their .svg.
  std::vector<std::pair<std::size_t, std::uint32_t>> withBin, withSvg;
};

// The whole report. overlay: the run in one picture (an SVG document, as
// plot DIR writes it; "" for none).
void WriteReportHtml(const Statistics& s, const ReportData& d, const ReportInput& in, const std::string& overlay,
                     Sink& out);

// A capture as a small picture: the minimum and maximum of each of
// `columns` columns (a few kB whatever its length).
std::string SmallTraceSvg(const Record& r, int columns, int height, bool red);

// The link from a folder to another, both full Windows paths ("C:\\a\\b",
// UTF-8): "" for the same folder, else "run1/", "../lab/run1/", escaped
// for an href; a folder on another drive or share as a file: address.
std::string FolderHref(const std::string& fromFull, const std::string& toFull);

// Text for HTML (UTF-8 in; markup characters as entities).
std::string HtmlText(const std::string& utf8);
// A path's bytes for an href: letters, digits and -._~/ as they are, the
// rest as %XX (of the UTF-8 bytes given).
std::string HrefEscape(const std::string& utf8);

}  // namespace ctl
