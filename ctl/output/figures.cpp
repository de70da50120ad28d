#include "ctl/output/figures.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "ctl/output/quoting.h"
#include "viewer/report.h"

namespace ctl {

const char* const kFigureNames[kFigureCount] = {
    "samples", "min", "max", "pp", "mean", "rms", "ac_rms",
    "frequency_hz", "period_s", "duty", "rise_s", "fall_s"};

namespace {

struct LevelSums {
  unsigned mn = 255, mx = 0;
  std::uint64_t sum = 0, sumsq = 0;
};

// One pass over the samples in runs short enough for 16-bit sums (256 x
// 255 < 2^16) and 32-bit sums of squares, so that the loop stays simple
// enough to vectorise with narrow lanes.
LevelSums SumLevels(const std::uint8_t* s, std::int64_t n) {
  LevelSums t;
  for (std::int64_t at = 0; at < n;) {
    const std::int64_t len = n - at < 256 ? n - at : 256;
    const std::uint8_t* p = s + at;
    std::uint16_t sum = 0;
    std::uint32_t sumsq = 0;
    std::uint8_t mn = 255, mx = 0;
    for (std::int64_t i = 0; i < len; ++i) {
      const std::uint8_t v = p[i];
      sum = static_cast<std::uint16_t>(sum + v);
      sumsq += static_cast<std::uint32_t>(v) * v;
      mn = v < mn ? v : mn;
      mx = v > mx ? v : mx;
    }
    t.sum += sum;
    t.sumsq += sumsq;
    if (mn < t.mn) t.mn = mn;
    if (mx > t.mx) t.mx = mx;
    at += len;
  }
  return t;
}

// n x sumsq - sum^2 exactly (it can exceed 64 bits), as a double.
double SpreadNumerator(std::uint64_t n, std::uint64_t sumsq, std::uint64_t sum) {
  struct U128 { std::uint64_t hi, lo; };
  auto mul = [](std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return U128{p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xFFFFFFFFu)};
  };
  const U128 x = mul(n, sumsq), y = mul(sum, sum);
  U128 d{x.hi - y.hi - (x.lo < y.lo ? 1u : 0u), x.lo - y.lo};
  return static_cast<double>(d.hi) * 18446744073709551616.0 + static_cast<double>(d.lo);
}

// The edge scan: crossings of the middle level with hysteresis, and the
// 10 %-90 % times of the edges. Every level test is done in integers
// (levels scaled by 2 or 10), so no rounding decides an edge.
class Edges {
 public:
  Edges(const std::uint8_t* s, std::int64_t n, unsigned mn, unsigned mx)
      : s_(s), n_(n), mm_(mn + mx), span_(mx - mn),
        hi_((10 * mm_ + span_ + 19) / 20), lo_((10 * mm_ - span_) / 20),
        l10_(10 * mn + span_), l90_(10 * mn + 9 * span_),
        above_(static_cast<std::uint8_t>(mm_ / 2)), onOrAbove_(static_cast<std::uint8_t>((mm_ + 1) / 2)) {}

  // One pass in blocks of 64 samples, then of 16. A block is first judged
  // by its extremes, found by loops without branches, which vectorise:
  // whether any of its samples can end the current state (at or above the
  // band's top when low, at or below its bottom when high, either before
  // the first edge), and, when it ends nothing, how many half-samples it
  // has above the middle level (none or all of them unless it straddles
  // the level). Only a 16-block that ends the state is walked sample by
  // sample.
  void Scan() {
    std::int64_t i = 0;
    while (i < n_) {
      if (n_ - i >= kWide && PassOver<kWide>(i)) {
        i += kWide;
        continue;
      }
      const std::int64_t end = n_ - i >= kWide ? i + kWide : n_;
      while (i < end) {
        if (end - i >= kNarrow && PassOver<kNarrow>(i)) {
          i += kNarrow;
          continue;
        }
        const std::int64_t stop = end - i >= kNarrow ? i + kNarrow : end;
        Walk(i, stop);
        i = stop;
      }
    }
  }

  std::int64_t risings = 0;
  double firstCrossing = 0, lastCrossing = 0;  // interpolated sample positions
  std::int64_t firstIndex = 0, lastIndex = 0;  // first sample above the level
  std::int64_t firstAbove = 0, lastAbove = 0;  // half-samples above before them
  double riseSum = 0, fallSum = 0;
  std::int64_t riseCount = 0, fallCount = 0;

 private:
  enum State { kUnknown, kLow, kHigh };
  static const int kWide = 64, kNarrow = 16;

  // Half-samples above the middle level: 2v > mm and 2v >= mm, that is
  // v > mm / 2 rounded down and v >= mm / 2 rounded up.
  unsigned Halves(unsigned v) const { return (v > above_) + (v >= onOrAbove_); }

  // Whether the B samples from i end nothing; if so, counts their halves.
  template <int B>
  bool PassOver(std::int64_t i) {
    const std::uint8_t* p = s_ + i;
    std::uint8_t mn = 255, mx = 0;
    for (int k = 0; k < B; ++k) {
      mn = p[k] < mn ? p[k] : mn;
      mx = p[k] > mx ? p[k] : mx;
    }
    if (state_ != kHigh && mx >= hi_) return false;
    if (state_ != kLow && mn <= lo_) return false;
    if (mn > above_) cum_ += 2 * B;
    else if (mx >= onOrAbove_) cum_ += CountBlock<B>(p);
    return true;
  }

  // Half-samples above the middle level in B samples (B <= 127).
  template <int B>
  unsigned CountBlock(const std::uint8_t* p) const {
    std::uint8_t c = 0;
    for (int k = 0; k < B; ++k) c = static_cast<std::uint8_t>(c + (p[k] > above_) + (p[k] >= onOrAbove_));
    return c;
  }

  // The samples [from, to) one by one: each that ends the state makes an
  // edge; then their halves.
  void Walk(std::int64_t from, std::int64_t to) {
    std::int64_t k = from;
    while (true) {
      const unsigned over = state_ == kHigh ? 256u : hi_;
      const int under = state_ == kLow ? -1 : static_cast<int>(lo_);
      while (k < to && s_[k] < over && static_cast<int>(s_[k]) > under) ++k;
      if (k == to) break;
      if (s_[k] >= hi_) {
        if (state_ == kLow) Rising(k, cum_ + Count(from, k));
        state_ = kHigh;
      } else {
        if (state_ == kHigh) Falling(k);
        state_ = kLow;
      }
      confirmed_ = k++;
    }
    cum_ += to - from == kNarrow ? CountBlock<kNarrow>(s_ + from) : Count(from, to);
  }

  // Half-samples above the middle level in [from, to), a short run.
  std::int64_t Count(std::int64_t from, std::int64_t to) const {
    unsigned c = 0;
    for (std::int64_t k = from; k < to; ++k) c += Halves(s_[k]);
    return c;
  }

  unsigned At(std::int64_t i) const { return s_[i]; }

  // A rising edge confirmed at i (the first sample at the band's top since
  // the signal was at its bottom, at confirmed_).
  void Rising(std::int64_t i, std::int64_t cum) {
    std::int64_t j = i - 1;
    while (j > confirmed_ && 2 * At(j) > mm_) --j;  // last sample at or below the level
    const std::int64_t c = j + 1;
    const double crossing =
        static_cast<double>(j) + static_cast<double>(mm_ - 2 * At(j)) / (2.0 * (At(c) - At(j)));
    const std::int64_t above = cum - 2 * (i - c);  // [c, i) are all above the level
    if (risings == 0) firstCrossing = crossing, firstIndex = c, firstAbove = above;
    lastCrossing = crossing, lastIndex = c, lastAbove = above;
    ++risings;
    // 10 % to 90 %.
    while (j >= confirmed_ && 10 * At(j) > l10_) --j;
    if (j < confirmed_) return;
    const double t10 = static_cast<double>(j) +
                       static_cast<double>(l10_ - 10 * At(j)) / (10.0 * (At(j + 1) - At(j)));
    std::int64_t m = i;
    while (m < n_ && 10 * At(m) < l90_) {
      if (At(m) <= lo_) return;
      ++m;
    }
    if (m == n_) return;
    const double t90 = static_cast<double>(m - 1) +
                       static_cast<double>(l90_ - 10 * At(m - 1)) / (10.0 * (At(m) - At(m - 1)));
    riseSum += t90 - t10;
    ++riseCount;
  }

  void Falling(std::int64_t i) {
    std::int64_t j = i - 1;
    while (j >= confirmed_ && 10 * At(j) < l90_) --j;
    if (j < confirmed_) return;
    const double t90 = static_cast<double>(j) +
                       static_cast<double>(10 * At(j) - l90_) / (10.0 * (At(j) - At(j + 1)));
    std::int64_t m = i;
    while (m < n_ && 10 * At(m) > l10_) {
      if (At(m) >= hi_) return;
      ++m;
    }
    if (m == n_) return;
    const double t10 = static_cast<double>(m - 1) +
                       static_cast<double>(10 * At(m - 1) - l10_) / (10.0 * (At(m - 1) - At(m)));
    fallSum += t10 - t90;
    ++fallCount;
  }

  const std::uint8_t* s_;
  std::int64_t n_;
  unsigned mm_, span_;  // min + max (twice the middle level), max - min
  unsigned hi_, lo_;    // the band: at or above hi_ is high, at or below lo_ low
  unsigned l10_, l90_;  // 10 % and 90 % of the span, times 10
  std::uint8_t above_, onOrAbove_;  // mm_ / 2 rounded down and up
  State state_ = kUnknown;
  std::int64_t confirmed_ = 0;  // where the current state began
  // Half-samples above the middle level before the scan's position: a
  // sample on the level counts half, so that a signal and its mirror image
  // have duties that add up to 1.
  std::int64_t cum_ = 0;
};

Figure Yes(double v) { return Figure{true, v}; }

bool ParseNumber(const std::string& text, double* v) {
  if (text.empty() || text[0] == '+') return false;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, *v);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(*v);
}

std::string JsonValue(const Figure& f) { return f.defined ? FigureText(f) : "null"; }

std::string BoundsText(const Limit& l) {
  return (l.hasLow ? DoubleText(l.low) : std::string()) + ":" + (l.hasHigh ? DoubleText(l.high) : std::string());
}

}  // namespace

std::string FigureText(const Figure& f) { return f.defined ? DoubleText(f.value) : std::string(); }

Figures ComputeFigures(const std::uint8_t* s, std::int64_t n, float dT) {
  Figures out{};
  out.f[kSamples] = Yes(static_cast<double>(n));
  if (n <= 0) return out;
  const LevelSums t = SumLevels(s, n);
  const double count = static_cast<double>(n);
  out.f[kMin] = Yes(t.mn);
  out.f[kMax] = Yes(t.mx);
  out.f[kPp] = Yes(static_cast<double>(t.mx - t.mn));
  out.f[kMean] = Yes(static_cast<double>(t.sum) / count);
  out.f[kRms] = Yes(std::sqrt(static_cast<double>(t.sumsq) / count));
  out.f[kAcRms] = Yes(std::sqrt(SpreadNumerator(static_cast<std::uint64_t>(n), t.sumsq, t.sum) / count / count));
  if (t.mx == t.mn) return out;  // a constant signal has no edges
  Edges e(s, n, t.mn, t.mx);
  e.Scan();
  const double step = dT;
  const bool timed = std::isfinite(step) && step > 0;
  if (e.risings >= 2) {
    out.f[kDuty] = Yes(static_cast<double>(e.lastAbove - e.firstAbove) /
                       static_cast<double>(2 * (e.lastIndex - e.firstIndex)));
    const double period = (e.lastCrossing - e.firstCrossing) / static_cast<double>(e.risings - 1) * step;
    if (timed && std::isfinite(period) && period > 0) {
      out.f[kPeriodS] = Yes(period);
      out.f[kFrequencyHz] = Yes(1.0 / period);
    }
  }
  if (timed && e.riseCount > 0) out.f[kRiseS] = Yes(e.riseSum / static_cast<double>(e.riseCount) * step);
  if (timed && e.fallCount > 0) out.f[kFallS] = Yes(e.fallSum / static_cast<double>(e.fallCount) * step);
  return out;
}

Figures FiguresOf(const Record& r) {
  const scope::CaptureRecord h = scope::DecodeCaptureRecord(r.bytes, r.size);
  const std::int64_t n = r.size > scope::kHeaderSize ? r.size - scope::kHeaderSize : 0;
  return ComputeFigures(r.bytes + scope::kHeaderSize, n, h.dT);
}

bool ParseScale(const std::string& text, Scale* scale, std::string* error) {
  const std::size_t comma = text.find(',');
  double a = 0, b = 0;
  if (comma == std::string::npos || !ParseNumber(text.substr(0, comma), &a) ||
      !ParseNumber(text.substr(comma + 1), &b) || a == 0) {
    *error = "--scale \"" + text + "\": takes A,B (value = A x raw + B), two numbers, A not 0";
    return false;
  }
  scale->on = true;
  scale->a = a;
  scale->b = b;
  return true;
}

Figures Scaled(const Figures& raw, const Scale& sc) {
  Figures out = raw;
  if (!sc.on || !raw.f[kMin].defined) return out;
  const double a = sc.a, b = sc.b;
  double lo = a * raw.f[kMin].value + b, hi = a * raw.f[kMax].value + b;
  if (lo > hi) std::swap(lo, hi);
  const double mean = raw.f[kMean].value, rms = raw.f[kRms].value;
  double ms = a * a * rms * rms + 2 * a * b * mean + b * b;
  if (ms < 0) ms = 0;
  out.f[kMin].value = lo;
  out.f[kMax].value = hi;
  out.f[kPp].value = std::fabs(a) * raw.f[kPp].value;
  out.f[kMean].value = a * mean + b;
  out.f[kRms].value = std::sqrt(ms);
  out.f[kAcRms].value = std::fabs(a) * raw.f[kAcRms].value;
  // A scale so large that a level leaves the doubles has no value there:
  // not defined (and so failing any limit), never inf or NaN.
  for (int k = kMin; k <= kAcRms; ++k)
    if (!std::isfinite(out.f[k].value)) out.f[k].defined = false;
  return out;
}

bool ParseLimits(const std::string& spec, std::vector<Limit>* limits, std::string* error) {
  limits->clear();
  if (spec.empty()) {
    *error = "--limits needs name=low:high pairs, e.g. pp=100:,frequency_hz=4900:5100";
    return false;
  }
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = spec.find(',', at);
    const std::string item = spec.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const std::size_t eq = item.find('=');
    const std::size_t colon = eq == std::string::npos ? std::string::npos : item.find(':', eq);
    if (eq == std::string::npos || colon == std::string::npos) {
      *error = "--limits: \"" + item + "\" is not name=low:high";
      return false;
    }
    const std::string name = item.substr(0, eq);
    Limit l{-1, false, false, 0, 0};
    for (int k = 0; k < kFigureCount; ++k)
      if (name == kFigureNames[k]) l.figure = k;
    if (l.figure < 0) {
      std::string names;
      for (const char* n : kFigureNames) names += std::string(names.empty() ? "" : ", ") + n;
      *error = "--limits: no figure \"" + name + "\" (figures: " + names + ")";
      return false;
    }
    for (const Limit& other : *limits)
      if (other.figure == l.figure) {
        *error = "--limits: " + name + " given twice";
        return false;
      }
    const std::string low = item.substr(eq + 1, colon - eq - 1), high = item.substr(colon + 1);
    l.hasLow = !low.empty();
    l.hasHigh = !high.empty();
    if ((l.hasLow && !ParseNumber(low, &l.low)) || (l.hasHigh && !ParseNumber(high, &l.high)) ||
        (!l.hasLow && !l.hasHigh)) {
      *error = "--limits: \"" + item + "\": the bounds must be numbers (one may be left out)";
      return false;
    }
    if (l.hasLow && l.hasHigh && l.low > l.high) {
      *error = "--limits: \"" + item + "\": low is above high";
      return false;
    }
    limits->push_back(l);
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

Verdict Judge(const Figures& shown, const std::vector<Limit>& limits, const Scale& scale) {
  Verdict v;
  v.judged = !limits.empty();
  for (const Limit& l : limits) {
    const Figure& f = shown.f[l.figure];
    const std::string unit = scale.on && IsLevel(l.figure) && !scale.unit.empty() ? " " + scale.unit : "";
    std::string why;
    // A value that is no number (NaN) is no value: it fails as one not
    // defined would (no comparison with it can be true).
    if (!f.defined || std::isnan(f.value))
      why = std::string(kFigureNames[l.figure]) + " not defined (limits " + BoundsText(l) + ")";
    else if ((l.hasLow && f.value < l.low) || (l.hasHigh && f.value > l.high))
      why = std::string(kFigureNames[l.figure]) + " = " + FigureText(f) + unit + " outside " + BoundsText(l);
    if (why.empty()) continue;
    v.pass = false;
    v.failing.push_back(l.figure);
    v.why.push_back(why);
  }
  return v;
}

void WriteFiguresText(const Figures& raw, const Scale& scale, const Verdict& v, Sink& out) {
  const Figures sc = Scaled(raw, scale);
  for (int k = 0; k < kFigureCount; ++k) {
    std::string line = kFigureNames[k];
    line.resize(14, ' ');
    line += raw.f[k].defined ? FigureText(raw.f[k]) : "not defined";
    if (scale.on && IsLevel(k) && raw.f[k].defined) {
      line += "  (" + FigureText(sc.f[k]);
      if (!scale.unit.empty()) line += " " + scale.unit;
      line += ")";
    }
    out.Put(line + "\n");
  }
  if (v.masked && v.maskReason == "settings") {
    out.Put("mask_hits     not judged (the settings differ)\nmask_first_hit not judged\n");
  } else if (v.masked) {
    out.Put("mask_hits     " + IntText(v.maskHits) + "\n");
    out.Put("mask_first_hit" + (v.maskFirst < 0 ? std::string(" none")
                                                 : " " + IntText(v.maskFirst) + " (" + DoubleText(v.maskFirstS) +
                                                       " s from the trigger)") +
            "\n");
  }
  if (!v.judged) return;
  std::string line = "verdict       ";
  line += v.pass ? "pass" : "fail:";
  for (std::size_t i = 0; i < v.failing.size(); ++i)
    line += std::string(i ? ", " : " ") + kFigureNames[v.failing[i]];
  if (!v.maskReason.empty()) line += std::string(v.failing.empty() ? " " : ", ") + "mask";
  out.Put(line + "\n");
}

std::string FiguresCsvHeader(const Scale& scale, bool judged, bool masked) {
  const std::string suffix = "_" + (scale.unit.empty() ? std::string("scaled") : scale.unit);
  std::string head;
  for (int k = 0; k < kFigureCount; ++k) head += std::string(k ? "," : "") + kFigureNames[k];
  if (scale.on)
    for (int k = kMin; k <= kAcRms; ++k) head += "," + CsvField(kFigureNames[k] + suffix);
  if (masked) head += ",mask_hits,mask_first_hit,mask_first_hit_s";
  if (judged) head += ",verdict,failing";
  return head;
}

std::string FiguresCsvRow(const Figures& raw, const Scale& scale, const Verdict& v) {
  const Figures sc = Scaled(raw, scale);
  std::string row;
  for (int k = 0; k < kFigureCount; ++k) row += std::string(k ? "," : "") + FigureText(raw.f[k]);
  if (scale.on)
    for (int k = kMin; k <= kAcRms; ++k) row += "," + FigureText(sc.f[k]);
  if (v.masked)
    row += v.maskReason == "settings"
               ? std::string(",,,")  // not judged: no count
               : "," + IntText(v.maskHits) + "," +
                     (v.maskFirst < 0 ? std::string(",") : IntText(v.maskFirst) + "," + DoubleText(v.maskFirstS));
  if (v.judged) {
    row += v.pass ? ",pass," : ",fail,";
    for (std::size_t i = 0; i < v.failing.size(); ++i) row += std::string(i ? " " : "") + kFigureNames[v.failing[i]];
    if (!v.maskReason.empty()) row += std::string(v.failing.empty() ? "" : " ") + "mask";
  }
  return row;
}

void WriteFiguresCsv(const Figures& raw, const Scale& scale, const Verdict& v, Sink& out) {
  out.Put(FiguresCsvHeader(scale, v.judged, v.masked) + "\r\n" + FiguresCsvRow(raw, scale, v) + "\r\n");
}

std::string FiguresJsonObject(const Figures& raw, const Scale& scale, const Verdict& v) {
  const Figures sc = Scaled(raw, scale);
  std::string text = "{";
  for (int k = 0; k < kFigureCount; ++k)
    text += std::string(k ? "," : "") + "\"" + kFigureNames[k] + "\":" + JsonValue(raw.f[k]);
  if (scale.on) {
    text += ",\"scaled\":{\"unit\":" + JsonString(scale.unitUtf8);
    for (int k = kMin; k <= kAcRms; ++k) text += std::string(",\"") + kFigureNames[k] + "\":" + JsonValue(sc.f[k]);
    text += "}";
  }
  if (v.masked) {
    text += ",\"mask_hits\":" + (v.maskReason == "settings" ? std::string("null") : IntText(v.maskHits)) +
            ",\"mask_first_hit\":" +
            (v.maskFirst < 0 ? std::string("null")
                             : "{\"sample\":" + IntText(v.maskFirst) + ",\"time_s\":" + JsonValue(Figure{true, v.maskFirstS}) + "}") +
            ",\"mask_reason\":" + (v.maskReason.empty() ? std::string("null") : JsonString(v.maskReason));
  }
  if (v.judged) {
    text += std::string(",\"verdict\":\"") + (v.pass ? "pass" : "fail") + "\",\"failing\":[";
    for (std::size_t i = 0; i < v.failing.size(); ++i)
      text += std::string(i ? "," : "") + "\"" + kFigureNames[v.failing[i]] + "\"";
    if (!v.maskReason.empty()) text += std::string(v.failing.empty() ? "" : ",") + "\"mask\"";
    text += "]";
  }
  return text + "}";
}

void WriteFiguresJson(const Figures& raw, const Scale& scale, const Verdict& v, Sink& out) {
  out.Put(FiguresJsonObject(raw, scale, v) + "\n");
}

}  // namespace ctl
