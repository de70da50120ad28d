#include "ctl/review/stats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ctl/output/quoting.h"

namespace ctl {

void FigureStats::Add(double v, const CaptureRef& at) {
  ++n;
  if (n == 1) {
    mean = min = max = v;
    m2 = 0;
    minAt = maxAt = at;
    return;
  }
  const double delta = v - mean;
  mean += delta / static_cast<double>(n);
  m2 += delta * (v - mean);
  if (v < min) {
    min = v;
    minAt = at;
  }
  if (v > max) {
    max = v;
    maxAt = at;
  }
}

// Equal values have no spread at all (the running sums leave rounding
// dust of 1e-21 where every value is the same).
double FigureStats::Sd() const { return n >= 2 && max > min ? std::sqrt(m2 / static_cast<double>(n - 1)) : 0; }

namespace {

void AddOnce(std::vector<std::string>* list, const std::string& s) {
  if (!s.empty() && std::find(list->begin(), list->end(), s) == list->end()) list->push_back(s);
}

void Widen(std::string* first, std::string* last, const std::string& utc) {
  if (utc.empty()) return;
  if (first->empty() || utc < *first) *first = utc;
  if (last->empty() || utc > *last) *last = utc;
}

}  // namespace

Verdict Statistics::AddCapture(const CaptureFacts& facts, const CaptureRef& ref, Figures* shown) {
  const Figures sc = Scaled(facts.figures, scale_);
  const Verdict v = Judge(sc, limits_, scale_);
  if (shown != nullptr) *shown = sc;
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const GroupStats& g) { return g.settings == facts.settings; });
  if (it == groups_.end()) {
    groups_.push_back(GroupStats());
    it = groups_.end() - 1;
    it->settings = facts.settings;
  }
  GroupStats& g = *it;
  ++g.captures;
  ++captures_;
  if (facts.masked) {
    ++maskJudged_;
    maskFailed_ += facts.maskHits > 0;
    maskHits_ += static_cast<std::uint64_t>(facts.maskHits);
  }
  Widen(&g.first, &g.last, facts.utc);
  Widen(&first_, &last_, facts.utc);
  if (v.judged) {
    (v.pass ? g.passed : g.failed) += 1;
    (v.pass ? passed_ : failed_) += 1;
  }
  for (int k = 0; k < kFigureCount; ++k)
    if (sc.f[k].defined && std::isfinite(sc.f[k].value)) g.figures[k].Add(sc.f[k].value, ref);
  return v;
}

void Statistics::AddEvent(const EventFacts& e) {
  AddOnce(&stations_, e.station);
  AddOnce(&runs_, e.run);
  if (e.event == "missed") missed_ += e.count;
  else if (e.event == "start") {
    AddOnce(&versions_, e.version);
    if (!e.options.empty()) options_.push_back(e.options);
    if (!e.time.empty() && (started_.empty() || e.time < started_)) started_ = e.time;
  } else if (e.event == "end") {
    if (!e.reason.empty()) endings_.push_back(e.reason);
    if (!e.time.empty() && e.time > ended_) ended_ = e.time;
  }
}

std::string ShortNumber(double v) {
  if (!std::isfinite(v)) return DoubleText(v);
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

namespace {

std::string Unit(const Statistics& s, int figure) {
  return s.scale().on && IsLevel(figure) && !s.scale().unit.empty() ? " " + s.scale().unit : std::string();
}

std::string Where(const CaptureRef& r, const std::vector<std::string>& folders) {
  return folders.size() > 1 && r.folder < folders.size() ? folders[r.folder] + "\\" + r.file : r.file;
}

std::string Padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

std::string CountsText(const Statistics& s) {
  std::string t = "captures  " + IntText(static_cast<long long>(s.captures()));
  if (s.unread() > 0)
    t += " (and " + IntText(static_cast<long long>(s.unread())) +
         " indexed whose figures could not be had: the .bin is gone or unreadable)";
  t += "\r\nmissed    " + (s.missedKnown() ? IntText(static_cast<long long>(s.missed()))
                                             : std::string("not known (a folder without its event log)"));
  if (s.judged())
    t += "\r\npassed    " + IntText(static_cast<long long>(s.passed())) + "\r\nfailed    " +
         IntText(static_cast<long long>(s.failed()));
  if (s.maskJudged() > 0)
    t += "\r\nmask      " + IntText(static_cast<long long>(s.maskJudged())) + " judged by the run, " +
         IntText(static_cast<long long>(s.maskFailed())) + " with hits, " + IntText(static_cast<long long>(s.maskHits())) +
         " hits in all";
  t += "\r\nfirst     " + (s.first().empty() ? std::string("-") : s.first());
  t += "\r\nlast      " + (s.last().empty() ? std::string("-") : s.last());
  std::string stations, runs;
  for (const std::string& x : s.stations()) stations += (stations.empty() ? "" : ", ") + x;
  for (const std::string& x : s.runs()) runs += (runs.empty() ? "" : ", ") + x;
  t += "\r\nstations  " + (stations.empty() ? std::string("-") : stations);
  t += "\r\nruns      " + (runs.empty() ? std::string("-") : runs) + "\r\n";
  return t;
}

std::string Exact(const FigureStats& f, double v) { return f.n > 0 ? DoubleText(v) : std::string(); }

}  // namespace

void WriteStatsText(const Statistics& s, const std::vector<std::string>& folders, Sink& out) {
  out.Put(CountsText(s));
  const std::size_t groups = s.groups().size();
  for (std::size_t gi = 0; gi < groups; ++gi) {
    const GroupStats& g = s.groups()[gi];
    out.Put("\r\ngroup " + IntText(static_cast<long long>(gi + 1)) + " of " + IntText(static_cast<long long>(groups)) +
            ": " + SettingsText(g.settings) + " (" + IntText(static_cast<long long>(g.captures)) +
            (g.captures == 1 ? " capture" : " captures"));
    if (s.judged())
      out.Put(", " + IntText(static_cast<long long>(g.passed)) + " passed, " + IntText(static_cast<long long>(g.failed)) +
              " failed");
    out.Put(")\r\n");
    out.Put(Padded("figure", 13) + Padded("n", 8) + Padded("mean", 13) + Padded("min", 13) + Padded("max", 13) +
            Padded("sd", 13) + "min at / max at\r\n");
    for (int k = 0; k < kFigureCount; ++k) {
      const FigureStats& f = g.figures[k];
      std::string line = Padded(kFigureNames[k], 13) + Padded(IntText(static_cast<long long>(f.n)), 8);
      if (f.n == 0) {
        line += "not defined in any capture";
      } else {
        line += Padded(ShortNumber(f.mean), 13) + Padded(ShortNumber(f.min), 13) + Padded(ShortNumber(f.max), 13) +
                Padded(f.HasSd() ? ShortNumber(f.Sd()) : std::string("-"), 13) + Where(f.minAt, folders) + " / " +
                Where(f.maxAt, folders) + Unit(s, k);
      }
      out.Put(line + "\r\n");
    }
  }
  if (groups > 1)
    out.Put("\r\nThe captures have " + IntText(static_cast<long long>(groups)) +
            " different settings: each group's figures are counted apart.\r\n");
}

void WriteStatsCsv(const Statistics& s, const std::vector<std::string>& folders, Sink& out) {
  std::string head = "group,";
  for (int k = 0; k < kSettingCount; ++k) head += std::string(kSettingNames[k]) + ",";
  head += "figure,unit,n,mean,min,max,sd,min_capture,min_sequence,min_folder,max_capture,max_sequence,max_folder\r\n";
  out.Put(head);
  for (std::size_t gi = 0; gi < s.groups().size(); ++gi) {
    const GroupStats& g = s.groups()[gi];
    for (int k = 0; k < kFigureCount; ++k) {
      const FigureStats& f = g.figures[k];
      std::string row = IntText(static_cast<long long>(gi + 1)) + ",";
      for (const std::string& v : g.settings) row += CsvField(v) + ",";
      row += std::string(kFigureNames[k]) + "," + CsvField(s.scale().on && IsLevel(k) ? s.scale().unit : std::string()) +
             "," + IntText(static_cast<long long>(f.n)) + "," + Exact(f, f.mean) + "," + Exact(f, f.min) + "," +
             Exact(f, f.max) + "," + (f.HasSd() ? DoubleText(f.Sd()) : std::string()) + ",";
      if (f.n > 0) {
        row += CsvField(f.minAt.file) + "," + IntText(f.minAt.sequence) + "," +
               CsvField(f.minAt.folder < folders.size() ? folders[f.minAt.folder] : std::string()) + "," +
               CsvField(f.maxAt.file) + "," + IntText(f.maxAt.sequence) + "," +
               CsvField(f.maxAt.folder < folders.size() ? folders[f.maxAt.folder] : std::string());
      } else {
        row += ",,,,,";
      }
      out.Put(row + "\r\n");
    }
  }
}

namespace {

std::string JsonNumber(double v) {
  return std::isfinite(v) ? DoubleText(v) : "\"" + DoubleText(v) + "\"";
}

// True where the text is a number as JSON writes one:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto digits = [&]() {
    const std::size_t from = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < n && text[i] == '-') ++i;
  if (i < n && text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

// A setting's text as a JSON number where it is one (and finite), else as
// a string.
std::string SettingJson(const std::string& text) {
  bool number = IsJsonNumber(text);
  if (number) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    number = r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(v);
  }
  return number ? text : JsonString(text);
}

std::string RefJson(const CaptureRef& r, const std::vector<std::string>& folders) {
  return "{\"file\":" + JsonString(r.file) + ",\"sequence\":" + IntText(r.sequence) +
         ",\"folder\":" + JsonString(r.folder < folders.size() ? folders[r.folder] : std::string()) +
         ",\"time_utc\":" + (r.utc.empty() ? std::string("null") : JsonString(r.utc)) + "}";
}

std::string ListJson(const std::vector<std::string>& list) {
  std::string t = "[";
  for (std::size_t i = 0; i < list.size(); ++i) t += (i ? "," : "") + JsonString(list[i]);
  return t + "]";
}

}  // namespace

void WriteStatsJson(const Statistics& s, const std::vector<std::string>& foldersUtf8, Sink& out) {
  std::string t = "{\"captures\":" + IntText(static_cast<long long>(s.captures())) +
                  ",\"unread\":" + IntText(static_cast<long long>(s.unread())) +
                  ",\"skipped_rows\":" + IntText(static_cast<long long>(s.skipped())) +
                  ",\"missed\":" + (s.missedKnown() ? IntText(static_cast<long long>(s.missed())) : std::string("null")) +
                  ",\"passed\":" + (s.judged() ? IntText(static_cast<long long>(s.passed())) : std::string("null")) +
                  ",\"failed\":" + (s.judged() ? IntText(static_cast<long long>(s.failed())) : std::string("null")) +
                  ",\"mask\":" +
                  (s.maskJudged() > 0 ? "{\"judged\":" + IntText(static_cast<long long>(s.maskJudged())) +
                                            ",\"failed\":" + IntText(static_cast<long long>(s.maskFailed())) +
                                            ",\"hits\":" + IntText(static_cast<long long>(s.maskHits())) + "}"
                                      : std::string("null")) +
                  ",\"first_utc\":" + (s.first().empty() ? std::string("null") : JsonString(s.first())) +
                  ",\"last_utc\":" + (s.last().empty() ? std::string("null") : JsonString(s.last())) +
                  ",\"stations\":" + ListJson(s.stations()) + ",\"runs\":" + ListJson(s.runs()) +
                  ",\"folders\":" + ListJson(foldersUtf8);
  if (s.scale().on) t += ",\"unit\":" + JsonString(s.scale().unitUtf8);
  t += ",\"groups\":[";
  out.Put(t);
  for (std::size_t gi = 0; gi < s.groups().size(); ++gi) {
    const GroupStats& g = s.groups()[gi];
    std::string gt = std::string(gi ? "," : "") + "{\"settings\":{";
    for (int k = 0; k < kSettingCount && k < static_cast<int>(g.settings.size()); ++k)
      gt += std::string(k ? "," : "") + "\"" + kSettingNames[k] + "\":" +
            (k >= kRecordSettingCount && g.settings[k].empty() ? std::string("null") : SettingJson(g.settings[k]));
    gt += "},\"captures\":" + IntText(static_cast<long long>(g.captures));
    if (s.judged())
      gt += ",\"passed\":" + IntText(static_cast<long long>(g.passed)) + ",\"failed\":" + IntText(static_cast<long long>(g.failed));
    gt += ",\"first_utc\":" + (g.first.empty() ? std::string("null") : JsonString(g.first)) +
          ",\"last_utc\":" + (g.last.empty() ? std::string("null") : JsonString(g.last)) + ",\"figures\":{";
    for (int k = 0; k < kFigureCount; ++k) {
      const FigureStats& f = g.figures[k];
      gt += std::string(k ? "," : "") + "\"" + kFigureNames[k] + "\":{\"n\":" + IntText(static_cast<long long>(f.n));
      if (f.n == 0) {
        gt += ",\"mean\":null,\"min\":null,\"max\":null,\"sd\":null,\"min_capture\":null,\"max_capture\":null}";
        continue;
      }
      gt += ",\"mean\":" + JsonNumber(f.mean) + ",\"min\":" + JsonNumber(f.min) + ",\"max\":" + JsonNumber(f.max) +
            ",\"sd\":" + (f.HasSd() ? JsonNumber(f.Sd()) : std::string("null")) +
            ",\"min_capture\":" + RefJson(f.minAt, foldersUtf8) + ",\"max_capture\":" + RefJson(f.maxAt, foldersUtf8) + "}";
    }
    out.Put(gt + "}}");
  }
  out.Put("]}\r\n");
}

}  // namespace ctl
