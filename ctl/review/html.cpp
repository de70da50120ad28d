#include "ctl/review/html.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "ctl/output/quoting.h"

namespace ctl {

void ReportData::Capture(const CaptureRef& ref, const Figures& shown, const Verdict& v, bool hasSvg) {
  Point p;
  if (!UtcSeconds(ref.utc, &p.t)) p.t = std::nan("");
  p.defined = 0;
  for (int k = 0; k < kFigureCount; ++k) {
    // A point is kept as a float: a figure beyond a float's range would
    // turn into an infinity there and spoil the picture's scale.
    const bool ok = shown.f[k].defined && std::fabs(shown.f[k].value) <= FLT_MAX;
    p.v[k] = ok ? static_cast<float>(shown.f[k].value) : 0.0f;
    if (ok) p.defined = static_cast<std::uint16_t>(p.defined | (1u << k));
  }
  p.failed = v.judged && !v.pass;
  points_.push_back(p);
  if (!p.failed) return;
  ++failedCount_;
  if (failing_.size() < kFailingDrawn) failing_.push_back(Failing{ref, v.why, hasSvg, std::string()});
}

void ReportData::AddEvent(const EventFacts& e, std::size_t folder, std::size_t folders) {
  std::string text;
  std::string kind = e.event;
  const std::string where = folders > 1 ? " (folder " + IntText(static_cast<long long>(folder + 1)) + ")" : "";
  if (e.event == "missed") {
    text = IntText(static_cast<long long>(e.count)) + (e.count == 1 ? " capture missed" : " captures missed");
  } else if (e.event == "waiting") {
    text = "waits for the " + e.what + (e.detail.empty() ? std::string() : ": " + e.detail);
  } else if (e.event == "resumed") {
    text = "no longer waits for the " + e.what;
  } else if (e.event == "application") {
    kind = e.what == "gone" ? "gone" : "back";
    text = e.what == "gone" ? "the application went away" : "the application is back";
  } else if (e.event == "removed") {
    text = "capture " + IntText(e.sequence) + " removed by the budget (" + e.detail + ")";
  } else if (e.event == "behind") {
    text = "storing fell more than a minute behind";
  } else if (e.event == "lost") {
    text = "damaged bytes of the spool dropped (a power cut?)";
  } else if (e.event == "end") {
    text = "the run ended: " + e.reason + " (stored " + IntText(static_cast<long long>(e.stored)) + ", missed " +
           IntText(static_cast<long long>(e.missedTotal)) +
           (e.exitCode >= 0 ? ", exit code " + IntText(e.exitCode) : std::string()) + ")";
  } else if (e.event == "start") {
    text = "a run started (" + e.run + ")";
  } else {
    return;  // captures, and what a later scopectl may add
  }
  double t = 0;
  if (!UtcSeconds(e.time, &t)) t = std::nan("");
  ++eventCount_;
  if (events_.size() < kEventsListed) events_.push_back(Event{t, e.time, kind, text + where});
  // The time line keeps a mark a kind and minute at most.
  if (std::isfinite(t)) {
    const double minute = std::floor(t / 60);
    bool seen = false;
    for (std::size_t i = marks_.size(); i-- > 0 && i + 64 >= marks_.size();)
      if (marks_[i].second == kind && std::floor(marks_[i].first / 60) == minute) seen = true;
    if (!seen || kind == "gone" || kind == "back") marks_.push_back({t, kind});
  }
}

std::string HtmlText(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // The page says UTF-8: bytes that are not become U+FFFD each.
      unsigned long cp = 0;
      const std::size_t n = Utf8At(utf8, i, &cp);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(utf8, i, n);
        i += n - 1;
      }
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') out += "?";
        else out += c;
    }
  }
  return out;
}

std::string HrefEscape(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : utf8) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/' || c == ':') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string FolderHref(const std::string& fromFull, const std::string& toFull) {
  const bool fromShare = fromFull.compare(0, 2, "\\\\") == 0, toShare = toFull.compare(0, 2, "\\\\") == 0;
  const std::vector<std::string> from = PathParts(fromFull), to = PathParts(toFull);
  // The root: a drive ("C:"), or a share's server and name.
  const std::size_t root = toShare ? 2 : 1;
  bool sameRoot = fromShare == toShare && from.size() >= root && to.size() >= root;
  for (std::size_t i = 0; sameRoot && i < root; ++i) sameRoot = SameName(from[i], to[i]);
  std::string href;
  if (!sameRoot) {
    href = toShare ? "file://" : "file:///";
    for (const std::string& p : to) href += HrefEscape(p) + "/";
    return href;
  }
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && SameName(from[common], to[common])) ++common;
  for (std::size_t i = common; i < from.size(); ++i) href += "../";
  for (std::size_t i = common; i < to.size(); ++i) href += HrefEscape(to[i]) + "/";
  return href;
}

namespace {

std::string N1(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.1f", v);
  return t;
}

std::string Count(std::uint64_t n) { return IntText(static_cast<long long>(n)); }

// The y of a value in a picture of `top`..`top + height` for lo..hi.
double Y(double v, double lo, double hi, double top, double height) {
  return hi > lo ? top + height - (v - lo) / (hi - lo) * height : top + height / 2;
}

const int kW = 720, kH = 150, kLeft = 60, kRight = 10, kTop = 10, kBottom = 22;
const int kColumns = 600;

struct Range {
  double lo = 0, hi = 0;
  bool any = false;
  void Add(double v) {
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  }
};

// The figure's limits, where a SPEC gives them.
const Limit* LimitOf(const std::vector<Limit>& limits, int figure) {
  for (const Limit& l : limits)
    if (l.figure == figure) return &l;
  return nullptr;
}

std::string Trend(const ReportData& d, int k, const std::vector<Limit>& limits, double t0, double t1) {
  const auto& pts = d.points();
  Range values;
  for (const auto& p : pts)
    if (p.defined & (1u << k)) values.Add(p.v[k]);
  const Limit* limit = LimitOf(limits, k);
  if (limit != nullptr) {
    if (limit->hasLow && std::isfinite(limit->low)) values.Add(limit->low);
    if (limit->hasHigh && std::isfinite(limit->high)) values.Add(limit->high);
  }
  if (!values.any) return "<p class=\"none\">not defined in any capture</p>";
  double lo = values.lo, hi = values.hi;
  if (hi == lo) {
    lo -= std::fabs(lo) > 0 ? std::fabs(lo) * 0.05 : 1;
    hi += std::fabs(hi) > 0 ? std::fabs(hi) * 0.05 : 1;
  }
  const double plotW = kW - kLeft - kRight, plotH = kH - kTop - kBottom;
  const bool timed = std::isfinite(t0) && t1 > t0;
  // Each column's extremes, passing and failing apart.
  std::vector<float> pmin(kColumns, 0), pmax(kColumns, 0), fmin(kColumns, 0), fmax(kColumns, 0);
  std::vector<unsigned char> pany(kColumns, 0), fany(kColumns, 0);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const auto& p = pts[i];
    if (!(p.defined & (1u << k))) continue;
    double x01 = 0;
    if (timed) {
      if (!std::isfinite(p.t)) continue;
      x01 = (p.t - t0) / (t1 - t0);
    } else {
      x01 = pts.size() > 1 ? static_cast<double>(i) / static_cast<double>(pts.size() - 1) : 0.5;
    }
    int c = static_cast<int>(x01 * (kColumns - 1) + 0.5);
    c = std::max(0, std::min(kColumns - 1, c));
    auto& mn = p.failed ? fmin : pmin;
    auto& mx = p.failed ? fmax : pmax;
    auto& any = p.failed ? fany : pany;
    if (!any[c] || p.v[k] < mn[c]) mn[c] = p.v[k];
    if (!any[c] || p.v[k] > mx[c]) mx[c] = p.v[k];
    any[c] = 1;
  }
  std::string svg = "<svg class=\"trend\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + IntText(kW) + "\" height=\"" +
                    IntText(kH) + "\" viewBox=\"0 0 " + IntText(kW) + " " + IntText(kH) + "\">";
  svg += "<rect x=\"" + IntText(kLeft) + "\" y=\"" + IntText(kTop) + "\" width=\"" + N1(plotW) + "\" height=\"" + N1(plotH) +
         "\" fill=\"#fafafa\" stroke=\"#999\"/>";
  // Where the application was gone, and where captures were missed.
  if (timed) {
    double goneAt = std::nan("");
    for (const auto& m : d.marks()) {
      const double x = kLeft + (m.first - t0) / (t1 - t0) * plotW;
      if (m.second == "gone") goneAt = x;
      else if (m.second == "back" && std::isfinite(goneAt)) {
        svg += "<rect class=\"gone\" x=\"" + N1(goneAt) + "\" y=\"" + IntText(kTop) + "\" width=\"" +
               N1(std::max(1.0, x - goneAt)) + "\" height=\"" + N1(plotH) + "\" fill=\"#ddd\"/>";
        goneAt = std::nan("");
      } else if (m.second == "missed") {
        svg += "<path class=\"missed\" d=\"M" + N1(x) + " " + N1(kTop + plotH) + "v-8\" stroke=\"#c00\"/>";
      }
    }
    if (std::isfinite(goneAt))
      svg += "<rect class=\"gone\" x=\"" + N1(goneAt) + "\" y=\"" + IntText(kTop) + "\" width=\"" +
             N1(std::max(1.0, kLeft + plotW - goneAt)) + "\" height=\"" + N1(plotH) + "\" fill=\"#ddd\"/>";
  }
  if (limit != nullptr) {
    const double a = limit->hasHigh ? Y(std::min(limit->high, hi), lo, hi, kTop, plotH) : kTop;
    const double b = limit->hasLow ? Y(std::max(limit->low, lo), lo, hi, kTop, plotH) : kTop + plotH;
    svg += "<rect class=\"band\" x=\"" + IntText(kLeft) + "\" y=\"" + N1(std::min(a, b)) + "\" width=\"" + N1(plotW) +
           "\" height=\"" + N1(std::fabs(b - a)) + "\" fill=\"#2a2\" fill-opacity=\"0.12\"/>";
  }
  auto columnPath = [&](const std::vector<float>& mn, const std::vector<float>& mx, const std::vector<unsigned char>& any) {
    std::string path;
    for (int c = 0; c < kColumns; ++c) {
      if (!any[c]) continue;
      const double x = kLeft + (c + 0.5) * plotW / kColumns;
      const double y1 = Y(mx[c], lo, hi, kTop, plotH), y2 = Y(mn[c], lo, hi, kTop, plotH);
      path += "M" + N1(x) + " " + N1(y1 - 2) + "V" + N1(y2 + 2);
    }
    return path;
  };
  const std::string pass = columnPath(pmin, pmax, pany), fail = columnPath(fmin, fmax, fany);
  if (!pass.empty()) svg += "<path d=\"" + pass + "\" stroke=\"#246\" stroke-width=\"3\"/>";
  if (!fail.empty()) svg += "<path class=\"failing\" d=\"" + fail + "\" stroke=\"#d00\" stroke-width=\"3\"/>";
  svg += "<text x=\"" + IntText(kLeft - 4) + "\" y=\"" + IntText(kTop + 10) + "\" text-anchor=\"end\">" +
         HtmlText(ShortNumber(hi)) + "</text><text x=\"" + IntText(kLeft - 4) + "\" y=\"" + N1(kTop + plotH) +
         "\" text-anchor=\"end\">" + HtmlText(ShortNumber(lo)) + "</text>";
  svg += "<text x=\"" + IntText(kLeft) + "\" y=\"" + IntText(kH - 6) + "\">" +
         (timed ? HtmlText(d.points().empty() ? std::string() : std::string("time (UTC) →")) : std::string("captures in order →")) +
         "</text></svg>";
  return svg;
}

std::string Histogram(const ReportData& d, int k) {
  const auto& pts = d.points();
  Range r;
  for (const auto& p : pts)
    if (p.defined & (1u << k)) r.Add(p.v[k]);
  if (!r.any) return std::string();
  const int kBins = 30;
  std::vector<std::uint64_t> all(kBins, 0), failed(kBins, 0);
  for (const auto& p : pts) {
    if (!(p.defined & (1u << k))) continue;
    int b = r.hi > r.lo ? static_cast<int>((p.v[k] - r.lo) / (r.hi - r.lo) * kBins) : kBins / 2;
    b = std::max(0, std::min(kBins - 1, b));
    ++all[b];
    if (p.failed) ++failed[b];
  }
  const std::uint64_t top = *std::max_element(all.begin(), all.end());
  const int w = 240, h = kH, plotH = h - kTop - kBottom;
  std::string svg = "<svg class=\"histogram\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + IntText(w) +
                    "\" height=\"" + IntText(h) + "\" viewBox=\"0 0 " + IntText(w) + " " + IntText(h) + "\">";
  const double bw = (w - 20.0) / kBins;
  for (int b = 0; b < kBins; ++b) {
    if (all[b] == 0) continue;
    const double bh = static_cast<double>(all[b]) / static_cast<double>(top) * plotH;
    const double fh = static_cast<double>(failed[b]) / static_cast<double>(top) * plotH;
    svg += "<rect x=\"" + N1(10 + b * bw) + "\" y=\"" + N1(kTop + plotH - bh) + "\" width=\"" + N1(bw - 1) +
           "\" height=\"" + N1(bh) + "\" fill=\"#468\"><title>" + Count(all[b]) + "</title></rect>";
    if (failed[b] > 0)
      svg += "<rect x=\"" + N1(10 + b * bw) + "\" y=\"" + N1(kTop + plotH - fh) + "\" width=\"" + N1(bw - 1) +
             "\" height=\"" + N1(fh) + "\" fill=\"#d00\"/>";
  }
  svg += "<text x=\"10\" y=\"" + IntText(h - 6) + "\">" + HtmlText(ShortNumber(r.lo)) + "</text><text x=\"" +
         IntText(w - 10) + "\" y=\"" + IntText(h - 6) + "\" text-anchor=\"end\">" + HtmlText(ShortNumber(r.hi)) +
         "</text></svg>";
  return svg;
}

bool HasSvg(const ReportInput& in, std::size_t folder, std::uint32_t sequence) {
  return std::find(in.withSvg.begin(), in.withSvg.end(), std::make_pair(folder, sequence)) != in.withSvg.end();
}

bool HasBin(const ReportInput& in, std::size_t folder, std::uint32_t sequence) {
  return std::find(in.withBin.begin(), in.withBin.end(), std::make_pair(folder, sequence)) != in.withBin.end();
}

std::string Link(const ReportInput& in, const CaptureRef& r, bool svg, bool bin = true) {
  const std::string base = r.folder < in.links.size() ? in.links[r.folder] : std::string();
  std::string name = r.file;
  if (!bin) return "<span class=\"gone\">" + HtmlText(name) + " (its file is gone)</span>";
  std::string html = "<a class=\"capture\" href=\"" + base + HrefEscape(name) + "\">" + HtmlText(name) + "</a>";
  if (svg && name.size() > 4) {
    name = name.substr(0, name.size() - 4) + ".svg";
    html += " <a class=\"picture\" href=\"" + base + HrefEscape(name) + "\">svg</a>";
  }
  return html;
}

const char kStyle[] =
    "body{font:14px/1.4 system-ui,Segoe UI,Arial,sans-serif;margin:24px;color:#222;max-width:1100px}"
    "h1{font-size:22px}h2{font-size:18px;border-bottom:1px solid #ccc;margin-top:32px}h3{font-size:15px}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top}"
    "td.num{text-align:right;font-variant-numeric:tabular-nums}"
    ".verdict .big{font-size:20px;font-weight:bold}.pass{color:#070}.fail{color:#c00}.none{color:#777}"
    "pre{white-space:pre-wrap;word-break:break-all;background:#f6f6f6;padding:6px;margin:0}"
    "svg text{font:11px sans-serif;fill:#333}.fig{display:flex;gap:12px;align-items:flex-start;flex-wrap:wrap}"
    ".failing-capture{border:1px solid #e99;padding:6px;margin:6px 0}";

}  // namespace

std::string SmallTraceSvg(const Record& r, int columns, int height, bool red) {
  const std::int64_t n = SampleCount(r);
  const std::uint8_t* s = Samples(r);
  std::string svg = "<svg class=\"small\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + IntText(columns) +
                    "\" height=\"" + IntText(height) + "\" viewBox=\"0 0 " + IntText(columns) + " " + IntText(height) +
                    "\"><rect width=\"" + IntText(columns) + "\" height=\"" + IntText(height) + "\" fill=\"#fff\" stroke=\"#ccc\"/>";
  if (n > 0 && columns > 0) {
    std::string path;
    for (int c = 0; c < columns; ++c) {
      const std::int64_t from = n * c / columns, to = std::max(from + 1, n * (c + 1) / columns);
      if (from >= n) break;
      int lo = 255, hi = 0;
      for (std::int64_t i = from; i < to && i < n; ++i) {
        lo = std::min(lo, static_cast<int>(s[i]));
        hi = std::max(hi, static_cast<int>(s[i]));
      }
      const double y1 = (255 - hi) * (height - 2) / 255.0 + 1, y2 = (255 - lo) * (height - 2) / 255.0 + 1;
      path += "M" + IntText(c) + " " + N1(y1 - 0.5) + "V" + N1(y2 + 0.5);
    }
    svg += "<path d=\"" + path + "\" stroke=\"" + (red ? "#d00" : "#246") + "\"/>";
  }
  return svg + "</svg>";
}

void WriteReportHtml(const Statistics& s, const ReportData& d, const ReportInput& in, const std::string& overlay,
                     Sink& out) {
  std::string folders;
  for (const std::string& f : in.folders) folders += (folders.empty() ? "" : ", ") + f;
  const std::string title = in.title.empty() ? "Run report: " + folders : in.title;
  out.Put("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + HtmlText(title) +
          "</title><style>" + kStyle + "</style></head><body>\n<h1>" + HtmlText(title) + "</h1>\n");

  // The verdict first.
  std::string verdict = s.judged() ? (s.failed() == 0 && (!s.missedKnown() || s.missed() == 0) ? "PASS" : "FAIL")
                                   : "no limits given";
  const bool good = verdict == "PASS";
  std::string v = "<section id=\"verdict\"><table class=\"verdict\">";
  v += "<tr><th>Verdict</th><td class=\"big " + std::string(s.judged() ? (good ? "pass" : "fail") : "none") +
       "\" id=\"verdict-text\">" + verdict + "</td></tr>";
  v += "<tr><th>Stored</th><td class=\"num\" id=\"stored\">" + Count(s.captures() + s.unread()) + "</td></tr>";
  v += "<tr><th>Missed</th><td class=\"num\" id=\"missed\">" +
       (s.missedKnown() ? Count(s.missed()) : std::string("not known (a folder without its event log)")) + "</td></tr>";
  if (s.judged()) {
    v += "<tr><th>Passed</th><td class=\"num pass\" id=\"passed\">" + Count(s.passed()) + "</td></tr>";
    v += "<tr><th>Failed</th><td class=\"num fail\" id=\"failed\">" + Count(s.failed()) + "</td></tr>";
  }
  if (s.maskJudged() > 0)
    v += "<tr><th>Mask (as the run judged)</th><td id=\"mask\">" + Count(s.maskJudged()) + " judged, " +
         Count(s.maskFailed()) + " with hits, " + Count(s.maskHits()) + " hits in all</td></tr>";
  if (s.unread() > 0)
    v += "<tr><th>Not in the statistics</th><td>" + Count(s.unread()) +
         " indexed captures whose .bin is gone or unreadable</td></tr>";
  v += "<tr><th>Run started</th><td id=\"started\">" +
       (s.started().empty() ? std::string("not in the event log") : HtmlText(s.started())) + "</td></tr>";
  v += "<tr><th>Run ended</th><td id=\"ended\">" +
       (s.ended().empty() ? std::string("not in the event log") : HtmlText(s.ended())) + "</td></tr>";
  v += "<tr><th>First capture</th><td id=\"first\">" + HtmlText(s.first()) + "</td></tr>";
  v += "<tr><th>Last capture</th><td id=\"last\">" + HtmlText(s.last()) + "</td></tr>";
  std::string list;
  for (const std::string& x : s.stations()) list += (list.empty() ? "" : ", ") + HtmlText(x);
  v += "<tr><th>Stations</th><td>" + list + "</td></tr>";
  list.clear();
  for (const std::string& x : s.runs()) list += (list.empty() ? "" : ", ") + HtmlText(x);
  v += "<tr><th>Runs</th><td>" + list + "</td></tr>";
  list.clear();
  for (const std::string& x : s.endings()) list += (list.empty() ? "" : ", ") + HtmlText(x);
  v += "<tr><th>Ended by</th><td>" + (list.empty() ? std::string("no end recorded (still running, or killed)") : list) +
       "</td></tr>";
  list.clear();
  for (const std::string& x : s.versions()) list += (list.empty() ? "" : ", ") + HtmlText(x);
  v += "<tr><th>Recorded by</th><td>scopectl " + list + "</td></tr>";
  for (std::size_t i = 0; i < s.options().size(); ++i)
    v += "<tr><th>Options" + (s.options().size() > 1 ? " (run " + Count(i + 1) + ")" : std::string()) +
         "</th><td><pre>" + HtmlText(s.options()[i]) + "</pre></td></tr>";
  if (s.judged()) {
    std::string spec;
    for (const Limit& l : in.limits)
      spec += (spec.empty() ? "" : ", ") + std::string(kFigureNames[l.figure]) + "=" +
              (l.hasLow ? ShortNumber(l.low) : std::string()) + ":" + (l.hasHigh ? ShortNumber(l.high) : std::string());
    v += "<tr><th>Limits (judged now)</th><td>" + HtmlText(spec) + "</td></tr>";
  }
  if (s.scale().on)
    v += "<tr><th>Scale</th><td>value = " + ShortNumber(s.scale().a) + " &times; raw + " + ShortNumber(s.scale().b) +
         (s.scale().unitUtf8.empty() ? std::string() : " (" + HtmlText(s.scale().unitUtf8) + ")") + "</td></tr>";
  v += "<tr><th>Folders</th><td>" + HtmlText(folders) + "</td></tr>";
  v += "<tr><th>Report by</th><td>scopectl " + HtmlText(in.version) + "</td></tr>";
  out.Put(v + "</table></section>\n");

  // The statistics, a table a group of equal settings.
  out.Put("<section id=\"stats\"><h2>Statistics</h2>");
  if (s.groups().size() > 1)
    out.Put("<p>The captures have " + Count(s.groups().size()) +
            " different settings: each group is counted apart, never mixed.</p>");
  for (std::size_t gi = 0; gi < s.groups().size(); ++gi) {
    const GroupStats& g = s.groups()[gi];
    std::string t = "<h3>Group " + Count(gi + 1) + ": " + HtmlText(SettingsText(g.settings)) + "</h3><p>" + Count(g.captures) +
                    (g.captures == 1 ? " capture" : " captures") +
                    (s.judged() ? ", " + Count(g.passed) + " passed, " + Count(g.failed) + " failed" : std::string()) +
                    "; " + HtmlText(g.first) + " to " + HtmlText(g.last) + "</p>";
    t += "<table class=\"stats\" data-group=\"" + Count(gi + 1) +
         "\"><tr><th>figure</th><th>n</th><th>mean</th><th>min</th><th>min at</th><th>max</th><th>max at</th><th>sd</th></tr>";
    for (int k = 0; k < kFigureCount; ++k) {
      const FigureStats& f = g.figures[k];
      const std::string unit = s.scale().on && IsLevel(k) ? " " + HtmlText(s.scale().unitUtf8) : std::string();
      t += "<tr data-figure=\"" + std::string(kFigureNames[k]) + "\"><td>" + kFigureNames[k] + "</td><td class=\"num n\">" +
           Count(f.n) + "</td>";
      if (f.n == 0) {
        t += "<td colspan=\"6\" class=\"none\">not defined in any capture</td></tr>";
        continue;
      }
      t += "<td class=\"num mean\" title=\"" + DoubleText(f.mean) + "\">" + ShortNumber(f.mean) + unit + "</td>";
      t += "<td class=\"num min\" data-exact=\"" + DoubleText(f.min) + "\">" + ShortNumber(f.min) + unit + "</td><td class=\"min-at\">" +
           Link(in, f.minAt, HasSvg(in, f.minAt.folder, f.minAt.sequence), HasBin(in, f.minAt.folder, f.minAt.sequence)) +
           "</td>";
      t += "<td class=\"num max\" data-exact=\"" + DoubleText(f.max) + "\">" + ShortNumber(f.max) + unit + "</td><td class=\"max-at\">" +
           Link(in, f.maxAt, HasSvg(in, f.maxAt.folder, f.maxAt.sequence), HasBin(in, f.maxAt.folder, f.maxAt.sequence)) +
           "</td>";
      t += "<td class=\"num sd\">" + (f.HasSd() ? ShortNumber(f.Sd()) : std::string("&ndash;")) + "</td></tr>";
    }
    out.Put(t + "</table>");
  }
  out.Put("</section>\n");

  // A trend and a histogram a figure.
  double t0 = std::nan(""), t1 = std::nan("");
  for (const auto& p : d.points())
    if (std::isfinite(p.t)) {
      if (!std::isfinite(t0) || p.t < t0) t0 = p.t;
      if (!std::isfinite(t1) || p.t > t1) t1 = p.t;
    }
  out.Put("<section id=\"trends\"><h2>Trends and histograms</h2><p>Each capture a point over the run's time (in red "
          "where it fails the limits; the limits as a green band; a grey band while the application was gone, a "
          "red tick where captures were missed); beside it the spread of its values.</p>");
  for (int k = 0; k < kFigureCount; ++k) {
    if (k == kSamples) continue;
    out.Put("<h3>" + std::string(kFigureNames[k]) + "</h3><div class=\"fig\">" + Trend(d, k, in.limits, t0, t1) +
            Histogram(d, k) + "</div>");
  }
  out.Put("</section>\n");

  // The run in one picture.
  out.Put("<section id=\"overlay\"><h2>The run in one picture</h2>");
  if (!overlay.empty()) {
    std::size_t from = 0;
    if (overlay.compare(0, 5, "<?xml") == 0) from = overlay.find("?>") == std::string::npos ? 0 : overlay.find("?>") + 2;
    out.Put(overlay.data() + from, overlay.size() - from);
  } else {
    out.Put("<p class=\"none\">no capture file to draw</p>");
  }
  out.Put("</section>\n");

  // The failing captures first.
  out.Put("<section id=\"failing\"><h2>Failing captures</h2>");
  if (!s.judged()) out.Put("<p class=\"none\">No limits given (--limits): nothing judged.</p>");
  else if (d.failedCount() == 0) out.Put("<p class=\"pass\">None: every capture passed.</p>");
  for (const auto& f : d.failing()) {
    std::string why;
    for (const std::string& w : f.why) why += (why.empty() ? "" : "; ") + w;
    out.Put("<div class=\"failing-capture\">" + Link(in, f.ref, f.hasSvg, !f.picture.empty()) + " " +
            HtmlText(f.ref.utc) + "<br>" +
            HtmlText(why) + "<br>" + f.picture + "</div>");
  }
  if (d.failedCount() > d.failing().size())
    out.Put("<p id=\"failing-rest\">and " + Count(d.failedCount() - d.failing().size()) + " more failing captures</p>");
  out.Put("</section>\n");

  // The events that matter on one time line.
  out.Put("<section id=\"events\"><h2>Events</h2>");
  if (std::isfinite(t0) && !d.marks().empty()) {
    double a = t0, b = t1;
    for (const auto& m : d.marks()) {
      a = std::min(a, m.first);
      b = std::max(b, m.first);
    }
    if (b <= a) b = a + 1;
    static const char* const kKinds[] = {"start", "missed", "waiting", "resumed", "gone", "back", "removed", "behind", "lost", "end"};
    const int rows = sizeof kKinds / sizeof *kKinds, rowH = 14, w = kW;
    std::string svg = "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + IntText(w) + "\" height=\"" +
                      IntText(rows * rowH + 10) + "\">";
    for (int r = 0; r < rows; ++r)
      svg += "<text x=\"0\" y=\"" + IntText(r * rowH + 12) + "\">" + kKinds[r] + "</text>";
    for (const auto& m : d.marks()) {
      int r = 0;
      while (r < rows && m.second != kKinds[r]) ++r;
      if (r == rows) continue;
      const double x = kLeft + (m.first - a) / (b - a) * (w - kLeft - kRight);
      svg += "<path d=\"M" + N1(x) + " " + IntText(r * rowH + 2) + "v11\" stroke=\"" +
             (m.second == "missed" || m.second == "gone" || m.second == "lost" ? "#c00" : "#246") + "\" stroke-width=\"2\"/>";
    }
    out.Put(svg + "</svg>");
  }
  if (d.events().empty()) {
    out.Put("<p class=\"none\">No events that matter" +
            std::string(s.missedKnown() ? "" : " (a folder without its event log)") + ".</p>");
  } else {
    std::string t = "<table class=\"events\"><tr><th>time (UTC)</th><th>what</th></tr>";
    for (const auto& e : d.events())
      t += "<tr class=\"" + HtmlText(e.kind) + "\"><td>" + HtmlText(e.time) + "</td><td>" + HtmlText(e.text) + "</td></tr>";
    out.Put(t + "</table>");
    if (d.eventCount() > d.events().size())
      out.Put("<p>and " + Count(d.eventCount() - d.events().size()) + " more events (all in events.ndjson)</p>");
  }
  out.Put("</section>\n</body></html>\n");
}

}  // namespace ctl
