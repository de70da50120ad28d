// What scopectl writes for a capture record: CSV, JSON, SVG and the line
// of the watch index (pure: no platform calls). The header is decoded by
// the viewer's decoder (viewer/report.h); the samples are every byte of
// the record from offset 36 on, however long the record is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ctl {

struct Record {
  const std::uint8_t* bytes;  // the whole record
  std::int32_t size;          // its length in bytes
  bool hasFormat;             // taken from the clipboard (not read from a file)
  std::uint32_t format;       // the clipboard format identifier
  std::string formatName;     // its registered name (single-byte text)
};

// Where a writer's text goes: buffered, handed on in pieces of up to 64 KiB.
// After the first failed hand-on nothing more is handed on and ok() stays
// false.
class Sink {
 public:
  using Flush = bool (*)(void* context, const char* data, std::size_t n);
  Sink(Flush flush, void* context) : flush_(flush), context_(context) {}
  ~Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  void Put(const char* data, std::size_t n);
  void Put(const char* text);
  void Put(const std::string& s) { Put(s.data(), s.size()); }
  void Put(char c);
  // Hands on what is buffered; returns ok().
  bool Finish();
  bool ok() const { return ok_; }

 private:
  Flush flush_;
  void* context_;
  bool ok_ = true;
  std::size_t used_ = 0;
  char buffer_[65536];
};

// A sink that appends to a string.
struct StringSink {
  std::string text;
  Sink sink{[](void* c, const char* d, std::size_t n) {
              static_cast<StringSink*>(c)->text.append(d, n);
              return true;
            },
            this};
};

// Shortest text that reads back to exactly the same value ("0.1", "1e-06",
// "-0"); "NaN", "Infinity", "-Infinity" for the values that have no number.
std::string FloatText(float value);
std::string DoubleText(double value);

// "index,time_s,value" then one row a sample: its index, index x dT in
// seconds (computed in double from the exact float), its value 0-255.
// Rows end with CR LF (RFC 4180).
void WriteCsv(const Record& r, Sink& out);
// With fromTrigger the time is (index - smpTrig) x dT: 0 at the trigger.
void WriteCsv(const Record& r, Sink& out, bool fromTrigger);

// One JSON object on one line, then LF: format (number, null for a file),
// format_name (string, null for a file), size, the twelve header fields by
// name, samples (array of numbers). A float field is always a JSON float
// ("10.0", "-0.0", "1e-06": the shortest text, with ".0" when it would
// otherwise read as an integer); one that is not a number is the
// string "NaN", "Infinity" or "-Infinity". Text bytes 0x80-0xFF are taken
// as the Latin-1 characters U+0080-U+00FF and written \u00XX; control
// bytes are escaped too, so any record gives valid JSON.
void WriteJson(const Record& r, Sink& out);

// WriteJson's fields without the braces and the samples, from "format"
// to "ChanMode" (for records that describe a capture, such as watch's
// event log).
void WriteJsonFields(const Record& r, Sink& out);
// A JSON string of single-byte text, escaped as WriteJson escapes the Label.

// An SVG picture of the waveform: value (0-255, raw) against time, the
// trigger position marked, axes with ticks in seconds and raw values,
// vertical grid lines, and the header as a caption. One polyline point a
// sample while the samples are at most twice the picture units the trace
// spans; a longer capture is drawn as the minimum and maximum of each
// unit-wide column, so a 1-sample peak stays visible and the picture stays
// small (tens of kB) however long the capture is.
void WriteSvg(const Record& r, Sink& out);

struct Limit;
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

// watch's index.csv: the header row, and one row for a capture (CR LF
// ends each). utc is "YYYY-MM-DDTHH:MM:SS.mmmZ".
void WriteIndexHeader(Sink& out);
void WriteIndexLine(std::uint32_t sequence, const std::string& utc, const Record& r, Sink& out);

// The viewer's report of the record: byte for byte what scopeview's box
// shows for the same capture (its first 10000 bytes, as the viewer's
// buffer holds them). A record from a file has format 0 and no name.
std::string ReportText(const Record& r);

}  // namespace ctl
