// Pictures of captures: one capture, several overlaid, with the bands of
// their limits (pure: no platform calls).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ctl/output/record.h"

namespace ctl {

// An SVG picture of the waveform: value (0-255, raw) against time, the
// trigger position marked, axes with ticks in seconds and raw values,
// vertical grid lines, and the header as a caption. One polyline point a
// sample while the samples are at most twice the picture units the trace
// spans; a longer capture is drawn as the minimum and maximum of each
// unit-wide column, so a 1-sample peak stays visible and the picture stays
// small (tens of kB) however long the capture is.
void WriteSvg(const Record& r, Sink& out);

struct Limit;
struct Mask;
// One capture of a plot: its record and, when known, its time (shown in
// the title) and name (a file's, shown in an overlay's caption).
struct SvgTrace {
  Record record;
  std::string time;
  std::string name;
};
struct SvgOptions {
  bool fromTrigger = false;  // time 0 at each capture's trigger sample (smpTrig)
  // Limits: those of min, max and mean drawn as bands of the values they
  // allow; a capture of an overlay that fails any of them is drawn in red.
  const std::vector<Limit>* limits = nullptr;
  // A mask: its band drawn behind the samples, and the samples outside it
  // in red; a capture of an overlay that fails it is drawn in red.
  const Mask* mask = nullptr;
};
// The picture of one capture (as WriteSvg) or of several overlaid (as
// OverlaySvg).
void WritePlotSvg(const std::vector<SvgTrace>& traces, const SvgOptions& options, Sink& out);

// An overlay's capture before its samples are read: its header (the
// record's first bytes, 0 beyond its size), its size, time and name.
struct OverlayHead {
  std::uint8_t header[36];
  std::int32_t size;
  std::string time, name;
  static OverlayHead Of(const Record& r, const std::string& time, const std::string& name);
};

// Several captures in one picture, drawn one at a time, so that only one
// capture need be in memory. The heads fix the axes (the head of the
// picture is written at once); Add takes the captures in the same order;
// Finish writes the rest. Up to kTracesDrawn captures are each a faint
// polyline, so that where they agree the picture is dark. More are counted
// into a grid of 2 x 2-unit cells (each capture's line adds one hit to
// each cell it passes), drawn in shades of the logarithm of the count, so
// that a single capture's outlier stays visible: the picture's size is
// bounded by the cells (about 2 MB at most), whatever the number of
// captures. A capture outside the limits is drawn in red (with many
// captures, the first kRedDrawn of them over the grid; the caption counts
// them all).
class OverlaySvg {
 public:
  static const std::size_t kTracesDrawn = 20;
  static const std::int64_t kRedDrawn = 20;
  OverlaySvg(const std::vector<OverlayHead>& heads, const SvgOptions& options, Sink& out);
  void Add(const Record& r);
  void Finish();

 private:
  const SvgOptions& options_;
  Sink& out_;
  std::size_t count_;
  bool traces_;
  bool timed_ = true;
  double tmin_ = 0, span_ = 1;
  std::vector<std::string> caption_;
  std::vector<std::uint32_t> hits_;  // column x rows
  std::string red_;
  std::int64_t added_ = 0, outside_ = 0, redDrawn_ = 0;
};

}  // namespace ctl
