#include "ctl/output/plot.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/text.h"
#include "ctl/output/figures.h"
#include "ctl/output/mask.h"
#include "ctl/output/quoting.h"

namespace ctl {

namespace {

std::string Fixed2(double v) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
  return std::string(text, result.ptr);
}

// m x 10^e as plain decimal text, exactly ("25" e -1 is "2.5").
std::string ScaledDecimal(std::int64_t m, int e) {
  if (m == 0) return "0";
  std::string sign = m < 0 ? "-" : "";
  std::string digits = std::to_string(m < 0 ? -m : m);
  if (e >= 0) return sign + digits + std::string(static_cast<std::size_t>(e), '0');
  const std::size_t frac = static_cast<std::size_t>(-e);
  if (digits.size() <= frac) digits = std::string(frac - digits.size() + 1, '0') + digits;
  std::string text = digits.substr(0, digits.size() - frac) + "." + digits.substr(digits.size() - frac);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return sign + text;
}

}  // namespace

void WriteSvg(const Record& r, Sink& out) { WritePlotSvg({SvgTrace{r, std::string(), std::string()}}, SvgOptions(), out);
}

namespace {

// One trace's place on the time axis: sample i is at t0 + i x step.
struct TraceTime {
  std::int64_t n;
  double t0, step;
};

// The samples of one trace as polyline points. A trace with more samples
// than twice the picture units it spans is reduced to the minimum and
// maximum of the samples in each unit-wide column (in the order the trace
// meets them), so that every peak stays visible and the picture stays
// small whatever the capture's length.
void PutPoints(const std::uint8_t* s, const TraceTime& tt, double (*x)(const void*, double), const void* xc,
               double (*y)(double), Sink& out) {
  const std::int64_t n = tt.n;
  char text[64];
  bool first = true;
  auto point = [&](double px, double py) {
    char* p = text;
    if (!first) *p++ = ' ';
    first = false;
    p = std::to_chars(p, text + 30, px, std::chars_format::fixed, 2).ptr;
    *p++ = ',';
    p = std::to_chars(p, text + 60, py, std::chars_format::fixed, 2).ptr;
    out.Put(text, static_cast<std::size_t>(p - text));
  };
  if (n <= 0) return;
  const double x0 = x(xc, tt.t0), x1 = x(xc, tt.t0 + static_cast<double>(n - 1) * tt.step);
  const double width = std::fabs(x1 - x0);
  const std::int64_t columns = width < 1 ? 1 : static_cast<std::int64_t>(std::ceil(width));
  if (n <= 2 * columns) {
    for (std::int64_t i = 0; i < n && out.ok(); ++i)
      point(x(xc, tt.t0 + static_cast<double>(i) * tt.step), y(s[i]));
    return;
  }
  for (std::int64_t c = 0; c < columns && out.ok(); ++c) {
    const std::int64_t from = c * n / columns, to = (c + 1) * n / columns;
    std::uint8_t mn = 255, mx = 0;
    for (std::int64_t i = from; i < to; ++i) {
      const std::uint8_t v = s[i];
      mn = v < mn ? v : mn;
      mx = v > mx ? v : mx;
    }
    const double px = x(xc, tt.t0 + static_cast<double>(from + to - 1) / 2 * tt.step);
    // Falling columns draw max then min, so that neighbours join up.
    const bool falling = s[to - 1] < s[from];
    point(px, y(falling ? mx : mn));
    point(px, y(falling ? mn : mx));
  }
}

std::string Utc(const std::string& time) { return time.empty() ? time : ", " + time; }

}  // namespace

namespace {

// The picture: kWidth x kHeight units, the plot area from kLeft to kRight
// and from kTop to kBottom (value 255 at the top, 0 at the bottom), the
// title above it and the caption below it.
constexpr int kWidth = 1000, kHeight = 560;
constexpr int kLeft = 90, kRight = 970, kTop = 50, kBottom = 410;
constexpr int kTitleY = 28, kCaptionY = 480, kCaptionLine = 18;

// The picture's frame: where each trace's samples go on the time axis and
// the mapping of time and value to picture units.
struct Frame {
  bool timed = true;
  std::vector<TraceTime> times;
  struct Axis {
    double tmin, span, left, right;
  } axis{0, 1, kLeft, kRight};
  static double X(const void* a, double t) {
    const Axis& ax = *static_cast<const Axis*>(a);
    return ax.left + (t - ax.tmin) / ax.span * (ax.right - ax.left);
  }
  static double Y(double v) { return kBottom - v * (kBottom - kTop) / 255.0; }
};

// A trace's place on the time axis from its header and sample count.
TraceTime TimeOf(const scope::CaptureRecord& h, std::int64_t n, bool timed, const SvgOptions& options) {
  const double step = timed ? static_cast<double>(h.dT) : 1.0;
  const double t0 = options.fromTrigger ? -static_cast<double>(h.smpTrig) * step : 0.0;
  return TraceTime{n, t0, step};
}

// A mask's band over the samples of a trace placed by tt: per picture
// column the lowest low and the highest high of its samples, as one
// filled shape.
void PutMaskBand(const Mask& m, const TraceTime& tt, const Frame::Axis& axis, Sink& out) {
  const std::int64_t n = static_cast<std::int64_t>(m.lo.size());
  if (n == 0) return;
  const double x0 = Frame::X(&axis, tt.t0), x1 = Frame::X(&axis, tt.t0 + static_cast<double>(n - 1) * tt.step);
  const std::int64_t columns = std::max<std::int64_t>(1, std::min<std::int64_t>(n, static_cast<std::int64_t>(std::fabs(x1 - x0)) + 1));
  std::string upper, lower;
  for (std::int64_t c = 0; c < columns; ++c) {
    const std::int64_t from = c * n / columns, to = std::max(from + 1, (c + 1) * n / columns);
    std::uint8_t lo = 255, hi = 0;
    for (std::int64_t i = from; i < to && i < n; ++i) {
      lo = m.lo[i] < lo ? m.lo[i] : lo;
      hi = m.hi[i] > hi ? m.hi[i] : hi;
    }
    const double xa = Frame::X(&axis, tt.t0 + static_cast<double>(from) * tt.step);
    const double xb = Frame::X(&axis, tt.t0 + static_cast<double>(to - 1) * tt.step);
    upper += (upper.empty() ? "M" : "L") + Fixed2(xa) + " " + Fixed2(Frame::Y(hi)) + "L" + Fixed2(xb) + " " + Fixed2(Frame::Y(hi));
    lower = "L" + Fixed2(xb) + " " + Fixed2(Frame::Y(lo)) + "L" + Fixed2(xa) + " " + Fixed2(Frame::Y(lo)) + lower;
  }
  out.Put("<path class=\"mask\" d=\"" + upper + lower + "Z\" fill=\"#f90\" fill-opacity=\"0.25\" stroke=\"#d80\" "
          "stroke-width=\"0.5\"/>\n");
}

// The samples of r outside the mask as red dots, a dot a picture column at
// most (at the sample farthest outside), so that a glitch shows at once.
void PutMaskHits(const Mask& m, const Record& r, const TraceTime& tt, const Frame::Axis& axis, Sink& out) {
  const std::int64_t n = std::min<std::int64_t>(SampleCount(r), static_cast<std::int64_t>(m.lo.size()));
  const std::uint8_t* s = Samples(r);
  std::string dots;
  double lastX = -1;
  for (std::int64_t i = 0; i < n; ++i) {
    if (s[i] >= m.lo[i] && s[i] <= m.hi[i]) continue;
    const double x = Frame::X(&axis, tt.t0 + static_cast<double>(i) * tt.step);
    if (x - lastX < 1) continue;
    lastX = x;
    dots += "<circle cx=\"" + Fixed2(x) + "\" cy=\"" + Fixed2(Frame::Y(s[i])) + "\" r=\"3\"/>";
  }
  if (!dots.empty()) out.Put("<g class=\"mask-hits\" fill=\"#d00\">" + dots + "</g>\n");
}

// The document up to the samples: title, axes, limit bands and, for one
// capture, its trigger (trigNote says when that lies outside the samples).
Frame PutHead(const std::vector<scope::CaptureRecord>& hs, const std::vector<std::int64_t>& ns,
              const std::string& title, const SvgOptions& options, Sink& out, std::string* trigNote) {
  const std::size_t count = hs.size();
  const bool single = count == 1;
  Frame f;
  // Plot area in picture units.
  const double left = kLeft, right = kRight, top = kTop, bottom = kBottom;
  // Time on the x axis when every dT gives one; the sample index otherwise.
  bool timed = true;
  for (std::size_t k = 0; k < count; ++k) {
    const double dT = hs[k].dT;
    const double n = static_cast<double>(ns[k]);
    timed = timed && std::isfinite(dT) && dT > 0 && std::isfinite(dT * n);
  }
  f.timed = timed;
  std::vector<TraceTime>& times = f.times;
  double tmin = 0, tmax = 0;
  for (std::size_t k = 0; k < count; ++k) {
    times.push_back(TimeOf(hs[k], ns[k], timed, options));
    const double t0 = times.back().t0, step = times.back().step;
    const std::int64_t n = ns[k];
    const double t1 = t0 + static_cast<double>(n > 1 ? n - 1 : 0) * step;
    if (k == 0 || t0 < tmin) tmin = t0;
    if (k == 0 || t1 > tmax) tmax = t1;
  }
  if (!(tmax > tmin)) tmax = tmin + (timed ? times.empty() ? 1.0 : times[0].step : 1.0);
  const double span = tmax - tmin;
  f.axis = Frame::Axis{tmin, span, left, right};
  const Frame::Axis& axis = f.axis;
  double (*X)(const void*, double) = Frame::X;
  double (*Y)(double) = Frame::Y;

  const std::string w = IntText(kWidth), h = IntText(kHeight);
  out.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
          "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
          "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"" + w + "\" height=\"" + h +
          "\" fill=\"white\"/>\n");
  out.Put("<text x=\"" + IntText(kWidth / 2) + "\" y=\"" + IntText(kTitleY) +
          "\" text-anchor=\"middle\" font-size=\"16\">" + XmlText(title) + "</text>\n");
  // Axes and the value ticks (raw sample values: the record does not say
  // how they map to volts).
  out.Put("<g stroke=\"black\" fill=\"none\"><rect x=\"" + Fixed2(left) + "\" y=\"" + Fixed2(top) +
          "\" width=\"" + Fixed2(right - left) + "\" height=\"" + Fixed2(bottom - top) + "\"/></g>\n");
  out.Put("<g class=\"y-axis\" font-size=\"11\" text-anchor=\"end\">\n");
  for (int v : {0, 32, 64, 96, 128, 160, 192, 224, 255}) {
    const std::string y = Fixed2(Y(v));
    out.Put("<line x1=\"" + Fixed2(left - 5) + "\" y1=\"" + y + "\" x2=\"" + Fixed2(left) + "\" y2=\"" +
            y + "\" stroke=\"black\"/><line x1=\"" + Fixed2(left) + "\" y1=\"" + y + "\" x2=\"" +
            Fixed2(right) + "\" y2=\"" + y + "\" stroke=\"#ddd\"/><text x=\"" + Fixed2(left - 8) +
            "\" y=\"" + Fixed2(Y(v) + 4) + "\">" + IntText(v) + "</text>\n");
  }
  out.Put("</g>\n<text transform=\"translate(24 " + Fixed2((top + bottom) / 2) +
          ") rotate(-90)\" text-anchor=\"middle\">sample value (raw, 0-255)</text>\n");
  // Time ticks and vertical grid lines: 1, 2 or 5 times a power of ten,
  // about eight of them, written exactly in the SI unit that suits the span.
  out.Put("<g class=\"x-axis\" font-size=\"11\" text-anchor=\"middle\">\n");
  const double rawStep = span / 8;
  int e = static_cast<int>(std::floor(std::log10(rawStep)));
  std::int64_t m = 1;
  const double unit = std::pow(10.0, e);
  if (rawStep / unit >= 5) m = 5;
  else if (rawStep / unit >= 2) m = 2;
  int prefix = 0;  // power of 1000 of the unit
  const char* unitName = "samples";
  if (timed) {
    static const char* const kUnits[] = {"ps", "ns", "\xC2\xB5s", "ms", "s"};
    const double reach = std::fabs(tmin) > std::fabs(tmax) ? std::fabs(tmin) : std::fabs(tmax);
    prefix = static_cast<int>(std::floor(std::log10(reach > span ? reach : span) / 3));
    if (prefix > 0) prefix = 0;
    if (prefix < -4) prefix = -4;
    unitName = kUnits[prefix + 4];
  } else if (e < 0) {
    e = 0, m = 1;
  }
  const double tickStep = static_cast<double>(m) * std::pow(10.0, e);
  const std::int64_t firstTick = static_cast<std::int64_t>(std::ceil(tmin / tickStep - 1e-9));
  for (std::int64_t k = firstTick; k <= firstTick + 40 && static_cast<double>(k) * tickStep <= tmax + span * 1e-9;
       ++k) {
    const double x = X(&axis, static_cast<double>(k) * tickStep);
    const std::string xs = Fixed2(x);
    out.Put("<line x1=\"" + xs + "\" y1=\"" + Fixed2(top) + "\" x2=\"" + xs + "\" y2=\"" + Fixed2(bottom) +
            "\" stroke=\"#ddd\"/><line x1=\"" + xs + "\" y1=\"" + Fixed2(bottom) + "\" x2=\"" + xs +
            "\" y2=\"" + Fixed2(bottom + 5) + "\" stroke=\"black\"/><text x=\"" + xs + "\" y=\"" +
            Fixed2(bottom + 18) + "\">" + ScaledDecimal(k * m, e - 3 * prefix) + "</text>\n");
  }
  const std::string origin = options.fromTrigger ? "(sample index - smpTrig)" : "sample index";
  out.Put("</g>\n<text x=\"" + Fixed2((left + right) / 2) + "\" y=\"" + Fixed2(bottom + 36) +
          "\" text-anchor=\"middle\">" +
          (timed ? std::string("time (") + unitName + ", " + origin + " \xC3\x97 dT)"
                 : origin + " (dT gives no time scale)") +
          "</text>\n");
  // Level limits (min, max, mean) as bands of the values they allow.
  if (options.limits != nullptr) {
    out.Put("<g class=\"limits\" font-size=\"11\">\n");
    for (const Limit& l : *options.limits) {
      if (l.figure != kMin && l.figure != kMax && l.figure != kMean) continue;
      double lo = l.hasLow ? l.low : 0, hi = l.hasHigh ? l.high : 255;
      lo = lo < 0 ? 0 : lo > 255 ? 255 : lo;
      hi = hi < 0 ? 0 : hi > 255 ? 255 : hi;
      if (hi < lo) continue;
      out.Put("<rect x=\"" + Fixed2(left) + "\" y=\"" + Fixed2(Y(hi)) + "\" width=\"" + Fixed2(right - left) +
              "\" height=\"" + Fixed2(Y(lo) - Y(hi)) +
              "\" fill=\"#2a2\" fill-opacity=\"0.12\" stroke=\"#2a2\" stroke-dasharray=\"4 3\"/><text x=\"" +
              Fixed2(right - 4) + "\" y=\"" + Fixed2(Y(hi) + 12) + "\" text-anchor=\"end\" fill=\"#181\">" +
              kFigureNames[l.figure] + " " + (l.hasLow ? DoubleText(l.low) : std::string()) + ":" +
              (l.hasHigh ? DoubleText(l.high) : std::string()) + "</text>\n");
    }
    out.Put("</g>\n");
  }
  if (options.mask != nullptr) {
    // The band at the mask's own time scale and trigger (its settings), so
    // that it lies where a capture it judges lies, whichever comes first.
    scope::CaptureRecord mh{};
    const std::vector<std::string>& ms = options.mask->settings;
    float dT = 0;
    int trig = 0;
    if (ms.size() >= 3) {
      std::from_chars(ms[0].data(), ms[0].data() + ms[0].size(), dT);
      std::from_chars(ms[2].data(), ms[2].data() + ms[2].size(), trig);
    }
    mh.dT = dT;
    mh.smpTrig = static_cast<std::int16_t>(trig);
    const std::int64_t bands = static_cast<std::int64_t>(options.mask->lo.size());
    const bool maskTimed = timed && std::isfinite(dT) && dT > 0;
    if (maskTimed == timed) PutMaskBand(*options.mask, TimeOf(mh, bands, timed, options), axis, out);
  }
  // The trigger position.
  if (single) {
    const std::int64_t n = ns[0];
    const std::int64_t trig = hs[0].smpTrig;
    if (n > 0 && trig >= 0 && trig < n) {
      const std::string x = Fixed2(X(&axis, times[0].t0 + static_cast<double>(trig) * times[0].step));
      out.Put("<g class=\"trigger\"><line x1=\"" + x + "\" y1=\"" + Fixed2(top) + "\" x2=\"" + x +
              "\" y2=\"" + Fixed2(bottom) +
              "\" stroke=\"#d60\" stroke-dasharray=\"6 4\"/><text x=\"" + x + "\" y=\"" +
              Fixed2(top - 6) + "\" text-anchor=\"middle\" fill=\"#d60\">trigger (smpTrig=" +
              IntText(trig) + ")</text></g>\n");
    } else {
      *trigNote = "  (trigger position smpTrig=" + IntText(trig) + " lies outside the samples)";
    }
  } else if (options.fromTrigger) {
    const std::string x = Fixed2(X(&axis, 0));
    out.Put("<g class=\"trigger\"><line x1=\"" + x + "\" y1=\"" + Fixed2(top) + "\" x2=\"" + x + "\" y2=\"" +
            Fixed2(bottom) + "\" stroke=\"#d60\" stroke-dasharray=\"6 4\"/></g>\n");
  }
  return f;
}

// The caption lines under the plot.
void PutCaption(const std::vector<std::string>& lines, Sink& out) {
  out.Put("<g class=\"caption\" font-family=\"monospace\">\n");
  double y = kCaptionY;
  for (const std::string& line : lines) {
    out.Put("<text x=\"" + Fixed2(kLeft) + "\" y=\"" + Fixed2(y) + "\">" + XmlText(line) + "</text>\n");
    y += kCaptionLine;
  }
  out.Put("</g>\n</svg>\n");
}

}  // namespace

void WritePlotSvg(const std::vector<SvgTrace>& traces, const SvgOptions& options, Sink& out) {
  if (traces.size() != 1) {
    std::vector<OverlayHead> heads;
    for (const SvgTrace& t : traces) heads.push_back(OverlayHead::Of(t.record, t.time, t.name));
    OverlaySvg overlay(heads, options, out);
    for (const SvgTrace& t : traces) overlay.Add(t.record);
    overlay.Finish();
    return;
  }
  const Record& r = traces[0].record;
  const HeaderTexts h = Header(r);
  std::string trigNote;
  const Frame f = PutHead({h.r}, {SampleCount(r)}, std::string("Capture '") + h.r.Label + "'" + Utc(traces[0].time),
                          options, out, &trigNote);
  Verdict masked;
  if (options.mask != nullptr) JudgeMask(*options.mask, r, &masked);
  const bool fails = (options.limits != nullptr && !options.limits->empty() &&
                      !Judge(FiguresOf(r), *options.limits, Scale()).pass) ||
                     (options.mask != nullptr && !masked.pass);
  out.Put(std::string("<polyline class=\"samples") + (fails ? " outside" : "") + "\" fill=\"none\" stroke=\"" +
          (fails ? "#d00" : "#06c") + "\" stroke-width=\"1\" points=\"");
  PutPoints(Samples(r), f.times[0], Frame::X, &f.axis, Frame::Y, out);
  out.Put("\"/>\n");
  if (options.mask != nullptr && masked.maskHits > 0) PutMaskHits(*options.mask, r, f.times[0], f.axis, out);
  // The header as a caption.
  char bits[2][8];
  scope::BitText8(h.r.DigMode, bits[0]);
  scope::BitText8(h.r.ChanMode, bits[1]);
  std::vector<std::string> caption = {std::string("Label='") + h.r.Label + "' size=" + IntText(r.size) + " bytes, " + IntText(SampleCount(r)) +
                  " samples" +
                  (r.hasFormat ? ", format " + IntText(r.format) + " '" + r.formatName + "'" : std::string()),
              "AtrLen=" + IntText(h.r.AtrLen) + " smpGrid=" + IntText(h.r.smpGrid) + " smpLen=" + IntText(h.r.smpLen) +
                  " smpTrig=" + IntText(h.r.smpTrig) + trigNote,
              "dT=" + h.dT + " s  Delay=" + h.Delay + " s  Attenuator=" + h.Attenuator + "  AmpRange=" + h.AmpRange +
                  "  AmpMid=" + h.AmpMid,
              "DigMode=0b" + std::string(bits[0], 8) + "  ChanMode=0b" + std::string(bits[1], 8)};
  if (options.mask != nullptr)
    caption.push_back(masked.maskReason == "settings" ? masked.why.back()
                      : masked.maskHits > 0        ? masked.why.back() + " (red)"
                                                   : std::string("mask: every sample inside the band"));
  PutCaption(caption, out);
}

OverlayHead OverlayHead::Of(const Record& r, const std::string& time, const std::string& name) {
  OverlayHead h;
  std::memset(h.header, 0, sizeof h.header);
  std::memcpy(h.header, r.bytes, r.size < scope::kHeaderSize ? static_cast<std::size_t>(r.size < 0 ? 0 : r.size)
                                                             : static_cast<std::size_t>(scope::kHeaderSize));
  h.size = r.size;
  h.time = time;
  h.name = name;
  return h;
}

namespace {
const int kCellColumns = (kRight - kLeft) / 2, kCellRows = (kBottom - kTop) / 2;  // cells of 2 x 2 picture units
const int kLevels = 8;                          // shades of the hit counts
}  // namespace

OverlaySvg::OverlaySvg(const std::vector<OverlayHead>& heads, const SvgOptions& options, Sink& out)
    : options_(options), out_(out), count_(heads.size()), traces_(heads.size() <= kTracesDrawn) {
  std::vector<scope::CaptureRecord> hs;
  std::vector<std::int64_t> ns;
  for (const OverlayHead& h : heads) {
    hs.push_back(scope::DecodeCaptureRecord(h.header, h.size < scope::kHeaderSize ? h.size : scope::kHeaderSize));
    ns.push_back(h.size > scope::kHeaderSize ? h.size - scope::kHeaderSize : 0);
  }
  std::string title = IntText(static_cast<long long>(count_)) + " captures overlaid";
  if (count_ > 0 && !heads.front().time.empty() && !heads.back().time.empty())
    title += ", " + heads.front().time + " to " + heads.back().time;
  std::string trigNote;
  const Frame f = PutHead(hs, ns, title, options, out, &trigNote);
  timed_ = f.timed;
  tmin_ = f.axis.tmin;
  span_ = f.axis.span;
  if (count_ > 0) {
    const std::string dT = FloatText(hs.front().dT);
    caption_.push_back(IntText(static_cast<long long>(count_)) + " captures: first '" + hs.front().Label + "' (" +
                       heads.front().name + "), last '" + hs.back().Label + "' (" + heads.back().name + ")");
    caption_.push_back("dT=" + dT + " s  smpTrig=" + IntText(hs.front().smpTrig) +
                       (options.fromTrigger ? "  time 0 at each capture's trigger" : ""));
  }
  if (!traces_) hits_.assign(static_cast<std::size_t>(kCellColumns) * kCellRows, 0);
}

void OverlaySvg::Add(const Record& r) {
  ++added_;
  bool fails = false;
  if (options_.limits != nullptr && !options_.limits->empty())
    fails = !Judge(FiguresOf(r), *options_.limits, Scale()).pass;
  if (options_.mask != nullptr) {
    Verdict v;
    JudgeMask(*options_.mask, r, &v);
    fails = fails || !v.pass;
  }
  outside_ += fails;
  // This capture's own header places it (the file may have changed since
  // its header was read for the axes); what falls outside is clipped.
  const scope::CaptureRecord h = scope::DecodeCaptureRecord(r.bytes, r.size);
  const TraceTime tt = TimeOf(h, SampleCount(r), timed_, options_);
  const Frame::Axis axis{tmin_, span_, kLeft, kRight};
  if (traces_ || (fails && redDrawn_ < kRedDrawn)) {
    // Faint, so that where the captures agree the picture is dark; red
    // when outside the limits.
    const double opacity = count_ <= 4 ? 0.5 : 2.0 / static_cast<double>(count_);
    StringSink line;
    line.sink.Put(std::string("<polyline class=\"samples") + (fails ? " outside" : "") +
                  "\" fill=\"none\" stroke=\"" + (fails ? "#d00" : "#06c") + "\" stroke-width=\"1\" stroke-opacity=\"" +
                  Fixed2(fails ? 0.9 : opacity) + "\" points=\"");
    PutPoints(Samples(r), tt, Frame::X, &axis, Frame::Y, line.sink);
    line.sink.Put("\"/>\n");
    line.sink.Finish();
    if (traces_) {
      out_.Put(line.text);
      return;
    }
    red_ += line.text;
    ++redDrawn_;
  }
  // Into the hit counts: each cell column the capture's line passes gets
  // one hit in every cell row from its lowest to its highest value there,
  // the segments between samples included (as the polyline would join them).
  const std::int64_t n = tt.n;
  if (n <= 0) return;
  std::vector<int> lo(kCellColumns, kCellRows), hi(kCellColumns, -1);
  auto column = [&](double t) {
    const double c = std::floor((Frame::X(&axis, t) - kLeft) / 2);
    return c < 0 ? 0 : c >= kCellColumns ? kCellColumns - 1 : static_cast<int>(c);
  };
  auto mark = [&](int c, int row) {
    lo[c] = row < lo[c] ? row : lo[c];
    hi[c] = row > hi[c] ? row : hi[c];
  };
  const std::uint8_t* s = Samples(r);
  int prevColumn = -1, prevRow = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const int c = column(tt.t0 + static_cast<double>(i) * tt.step);
    const int row = s[i] * kCellRows / 256;
    mark(c, row);
    if (prevColumn >= 0 && c != prevColumn) {
      // The segment from the last sample: in each column it crosses, the
      // rows it spans there.
      const int d = c > prevColumn ? 1 : -1, across = (c - prevColumn) * d;
      for (int k = 0; k <= across; ++k) {
        const double f0 = k == 0 ? 0 : (k - 0.5) / across, f1 = k == across ? 1 : (k + 0.5) / across;
        const int c1 = prevColumn + k * d;
        mark(c1, static_cast<int>(std::lround(prevRow + (row - prevRow) * f0)));
        mark(c1, static_cast<int>(std::lround(prevRow + (row - prevRow) * f1)));
      }
    }
    prevColumn = c;
    prevRow = row;
  }
  for (int c = 0; c < kCellColumns; ++c)
    for (int row = lo[c]; row <= hi[c]; ++row) ++hits_[static_cast<std::size_t>(c) * kCellRows + row];
}

void OverlaySvg::Finish() {
  if (!traces_) {
    // The hit counts as cells in kLevels shades, the opacity growing with
    // the logarithm of the count, so that a single capture's line stays
    // visible among thousands; a run of cells of one shade up a column is
    // one rectangle, and each shade one path, which bounds the picture by
    // the number of cells, not of captures.
    std::uint32_t most = 0;
    for (std::uint32_t h : hits_) most = h > most ? h : most;
    std::vector<std::string> paths(kLevels);
    auto level = [&](std::uint32_t h) {
      if (h == 0) return -1;
      if (most <= 1) return kLevels - 1;
      const int l = static_cast<int>(std::log(static_cast<double>(h)) / std::log(static_cast<double>(most)) * (kLevels - 1) + 0.5);
      return l < 0 ? 0 : l > kLevels - 1 ? kLevels - 1 : l;
    };
    for (int c = 0; c < kCellColumns; ++c) {
      int row = 0;
      while (row < kCellRows) {
        const int l = level(hits_[static_cast<std::size_t>(c) * kCellRows + row]);
        int end = row + 1;
        while (end < kCellRows && level(hits_[static_cast<std::size_t>(c) * kCellRows + end]) == l) ++end;
        if (l >= 0)
          paths[l] += "M" + IntText(kLeft + 2 * c) + " " + IntText(kBottom - 2 * end) + "h2v" + IntText(2 * (end - row)) + "h-2z";
        row = end;
      }
    }
    out_.Put("<g class=\"hits\" fill=\"#06c\">\n");
    for (int l = 0; l < kLevels && out_.ok(); ++l)
      if (!paths[l].empty())
        out_.Put("<path fill-opacity=\"" + Fixed2(0.25 + 0.75 * l / (kLevels - 1)) + "\" d=\"" + paths[l] + "\"/>\n");
    out_.Put("</g>\n");
    out_.Put(red_);
  }
  std::vector<std::string> lines = caption_;
  const bool limited = options_.limits != nullptr && !options_.limits->empty();
  if (limited || options_.mask != nullptr) {
    std::string line = IntText(outside_) + " of " + IntText(static_cast<long long>(added_)) + " outside the " +
                       (limited && options_.mask != nullptr ? "limits or the mask" : limited ? "limits" : "mask") +
                       " (drawn in red";
    if (!traces_ && outside_ > redDrawn_) line += ", the first " + IntText(redDrawn_);
    lines.push_back(line + ")");
  }
  if (!traces_)
    lines.push_back("hit counts of " + IntText(static_cast<long long>(added_)) +
                    " captures in 2 x 2 cells, shaded by the logarithm of the count");
  PutCaption(lines, out_);
}

}  // namespace ctl
