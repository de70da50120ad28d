#include "ctl/output/mask.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>

#include "ctl/output/jsonread.h"
#include "ctl/output/quoting.h"

namespace ctl {

const char* const kMaskSettingNames[kMaskSettingCount] = {"dT",     "smpLen",  "smpTrig",  "Attenuator", "AmpRange",
                                                          "AmpMid", "DigMode", "ChanMode", "samples"};

std::vector<std::string> MaskSettingsOf(const Record& r) {
  const HeaderTexts h = Header(r);
  return {h.dT,         IntText(h.r.smpLen),  IntText(h.r.smpTrig),  h.Attenuator,
          h.AmpRange,   h.AmpMid,             IntText(h.r.DigMode),  IntText(h.r.ChanMode),
          IntText(SampleCount(r))};
}

namespace {

// The first setting in which b differs from a ("" when none), said as
// "dT is 2e-06, the mask's 1e-06".
std::string Difference(const std::vector<std::string>& mask, const std::vector<std::string>& capture,
                       const char* whose) {
  for (int k = 0; k < kMaskSettingCount && k < static_cast<int>(mask.size()) && k < static_cast<int>(capture.size()); ++k)
    if (mask[k] != capture[k])
      return std::string(kMaskSettingNames[k]) + " is " + capture[k] + ", " + whose + " " + mask[k];
  return std::string();
}

// Each sample's extreme over its neighbours within k either side (a
// running window, one pass whatever k).
template <typename Better>
std::vector<std::uint8_t> Spread(const std::vector<std::uint8_t>& v, std::int64_t k, Better better) {
  const std::int64_t n = static_cast<std::int64_t>(v.size());
  if (k <= 0 || n == 0) return v;
  std::vector<std::uint8_t> out(v.size());
  std::deque<std::int64_t> window;  // indexes whose values get worse towards the back
  std::int64_t next = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    for (; next < n && next <= i + k; ++next) {
      while (!window.empty() && !better(v[window.back()], v[next])) window.pop_back();
      window.push_back(next);
    }
    while (window.front() < i - k) window.pop_front();
    out[i] = v[window.front()];
  }
  return out;
}

}  // namespace

bool MaskMaker::Add(const Record& r, const Mask::Source& source, std::string* error) {
  const std::vector<std::string> settings = MaskSettingsOf(r);
  const std::int64_t n = SampleCount(r);
  const std::uint8_t* s = Samples(r);
  if (mask_.sources.empty()) {
    mask_.settings = settings;
    mask_.lo.assign(s, s + n);
    mask_.hi.assign(s, s + n);
  } else {
    const std::string differs = Difference(mask_.settings, settings, "the first golden capture's");
    if (!differs.empty()) {
      *error = "not made with the settings of the first golden capture (" + mask_.sources[0].file + "): " + differs;
      return false;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      if (s[i] < mask_.lo[i]) mask_.lo[i] = s[i];
      if (s[i] > mask_.hi[i]) mask_.hi[i] = s[i];
    }
  }
  mask_.sources.push_back(source);
  return true;
}

Mask MaskMaker::Finish(double level, double levelRaw, std::int64_t samples, const std::string& unit) {
  Mask m = mask_;
  m.level = level;
  m.levelRaw = levelRaw;
  m.samples = samples;
  m.unit = unit;
  m.lo = Spread(m.lo, samples, [](std::uint8_t a, std::uint8_t b) { return a < b; });
  m.hi = Spread(m.hi, samples, [](std::uint8_t a, std::uint8_t b) { return a > b; });
  // Samples are whole counts: a band widened by 2.5 takes in 2 more
  // counts either way.
  const double down = std::floor(levelRaw), up = std::floor(levelRaw);
  for (std::size_t i = 0; i < m.lo.size(); ++i) {
    const double lo = m.lo[i] - down, hi = m.hi[i] + up;
    m.lo[i] = static_cast<std::uint8_t>(lo < 0 ? 0 : lo);
    m.hi[i] = static_cast<std::uint8_t>(hi > 255 ? 255 : hi);
  }
  return m;
}

bool ParseTolerance(const std::string& text, double* level, std::int64_t* samples, std::string* error) {
  const std::size_t comma = text.find(',');
  const std::string a = text.substr(0, comma), b = comma == std::string::npos ? std::string() : text.substr(comma + 1);
  double v = 0;
  const auto r = std::from_chars(a.data(), a.data() + a.size(), v);
  if (a.empty() || r.ec != std::errc() || r.ptr != a.data() + a.size() || !std::isfinite(v) || v < 0) {
    *error = "--tolerance '" + text + "': takes LEVEL (0 or more) or LEVEL,SAMPLES";
    return false;
  }
  std::int64_t k = 0;
  if (comma != std::string::npos) {
    const auto q = std::from_chars(b.data(), b.data() + b.size(), k);
    if (b.empty() || q.ec != std::errc() || q.ptr != b.data() + b.size() || k < 0 || k > 1000000) {
      *error = "--tolerance '" + text + "': SAMPLES is a whole number of samples, 0 to 1000000";
      return false;
    }
  }
  *level = v;
  *samples = k;
  return true;
}

std::string MaskHeaderText(const Mask& m) {
  std::string t = "{\"scopectl_mask\":1,\"sources\":[";
  for (std::size_t i = 0; i < m.sources.size(); ++i)
    t += std::string(i ? "," : "") + "{\"file\":" + JsonString(m.sources[i].file) + ",\"label\":" +
         JsonString(m.sources[i].label) + ",\"time_utc\":" + JsonString(m.sources[i].utc) + "}";
  t += "],\"settings\":{";
  for (int k = 0; k < kMaskSettingCount && k < static_cast<int>(m.settings.size()); ++k)
    t += std::string(k ? "," : "") + "\"" + kMaskSettingNames[k] + "\":" + JsonString(m.settings[k]);
  t += "},\"tolerance\":{\"level\":" + DoubleText(m.level) + ",\"unit\":" + JsonString(m.unit.empty() ? "raw" : m.unit) +
       ",\"level_raw\":" + DoubleText(m.levelRaw) + ",\"samples\":" + IntText(m.samples) + "},\"bands\":[";
  return t;
}

void WriteMask(const Mask& m, Sink& out) {
  out.Put(MaskHeaderText(m) + "\n");
  for (std::size_t i = 0; i < m.lo.size(); ++i)
    out.Put("[" + IntText(m.lo[i]) + "," + IntText(m.hi[i]) + "]" + (i + 1 < m.lo.size() ? ",\n" : ""));
  out.Put("]}\n");
}

bool ReadMask(const std::string& text, Mask* m, std::string* error) {
  const std::size_t eol = text.find('\n');
  const std::string tail = "\"bands\":[";
  if (eol == std::string::npos || text.compare(0, 17, "{\"scopectl_mask\":") != 0 || eol < tail.size() ||
      text.compare(eol - tail.size(), tail.size(), tail) != 0) {
    *error = "not a mask file of scopectl (its first line is not a mask's header)";
    return false;
  }
  Mask r;
  bool ok = true, versioned = false;
  const std::string header = text.substr(0, eol - tail.size() - 1) + "}";
  ok = ReadJsonObject(header, [&](const std::string& key, const std::string& value, bool isString) {
    if (key == "scopectl_mask") versioned = !isString && value == "1";
    else if (key == "settings" && !isString)
      ok = ok && ReadJsonObject(value, [&](const std::string& name, const std::string& v, bool str) {
             for (int k = 0; k < kMaskSettingCount; ++k)
               if (name == kMaskSettingNames[k] && str) {
                 if (r.settings.empty()) r.settings.assign(kMaskSettingCount, std::string("?"));
                 r.settings[k] = v;
               }
           });
    else if (key == "tolerance" && !isString)
      ok = ok && ReadJsonObject(value, [&](const std::string& name, const std::string& v, bool str) {
             if (name == "unit" && str) r.unit = v == "raw" ? std::string() : v;
             double d = 0;
             const auto q = std::from_chars(v.data(), v.data() + v.size(), d);
             if (str || q.ec != std::errc()) return;
             if (name == "level") r.level = d;
             else if (name == "level_raw") r.levelRaw = d;
             else if (name == "samples") r.samples = static_cast<std::int64_t>(d);
           });
  }) && ok;
  if (!ok || !versioned || r.settings.size() != kMaskSettingCount) {
    *error = "the mask file's header is not one scopectl reads (format 1 with its settings)";
    return false;
  }
  // The bands: "[lo,hi]," a line, the last "[lo,hi]]}".
  std::size_t at = eol + 1;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == "]}" || line.empty()) continue;
    unsigned lo = 0, hi = 0;
    const char* p = line.data();
    const char* e = p + line.size();
    if (*p++ != '[') ok = false;
    auto a = std::from_chars(p, e, lo);
    if (a.ec != std::errc() || a.ptr >= e || *a.ptr != ',') ok = false;
    auto b = ok ? std::from_chars(a.ptr + 1, e, hi) : a;
    if (!ok || b.ec != std::errc() || b.ptr >= e || *b.ptr != ']' || lo > 255 || hi > 255 || lo > hi) {
      *error = "the mask's band " + std::to_string(r.lo.size()) + " is not [low,high] of 0-255: " + line.substr(0, 40);
      return false;
    }
    const std::string rest(b.ptr + 1, e);
    if (rest != "," && rest != "]}" && rest != "]}\r") {
      *error = "the mask's band " + std::to_string(r.lo.size()) + " is not followed by , or ]}";
      return false;
    }
    r.lo.push_back(static_cast<std::uint8_t>(lo));
    r.hi.push_back(static_cast<std::uint8_t>(hi));
  }
  if (std::to_string(r.lo.size()) != r.settings[kMaskSettingCount - 1]) {
    *error = "the mask holds " + std::to_string(r.lo.size()) + " bands for " + r.settings[kMaskSettingCount - 1] +
             " samples: it is cut short or changed";
    return false;
  }
  *m = r;
  return true;
}

void JudgeMask(const Mask& m, const Record& r, Verdict* v) {
  v->judged = true;
  v->masked = true;
  const std::string differs = Difference(m.settings, MaskSettingsOf(r), "the mask's");
  if (!differs.empty()) {
    v->pass = false;
    v->maskReason = "settings";
    v->why.push_back("mask: not judged, the settings differ: " + differs);
    return;
  }
  const std::uint8_t* s = Samples(r);
  const std::uint8_t* lo = m.lo.data();
  const std::uint8_t* hi = m.hi.data();
  const std::int64_t n = static_cast<std::int64_t>(m.lo.size());
  // Two comparisons a sample, without branches (the loop vectorises); the
  // first hit is looked for only where there is one.
  std::int64_t hits = 0;
  for (std::int64_t at = 0; at < n;) {
    const std::int64_t len = n - at < 255 ? n - at : 255;
    std::uint8_t c = 0;
    for (std::int64_t i = at; i < at + len; ++i) c = static_cast<std::uint8_t>(c + ((s[i] < lo[i]) | (s[i] > hi[i])));
    hits += c;
    if (c != 0 && v->maskFirst < 0)
      for (std::int64_t i = at; i < at + len; ++i)
        if (s[i] < lo[i] || s[i] > hi[i]) {
          v->maskFirst = i;
          break;
        }
    at += len;
  }
  v->maskHits = hits;
  if (hits == 0) return;
  const HeaderTexts h = Header(r);
  v->maskFirstS = (static_cast<double>(v->maskFirst) - h.r.smpTrig) * static_cast<double>(h.r.dT);
  v->pass = false;
  v->maskReason = "hits";
  char time[32];
  std::snprintf(time, sizeof time, "%.6g", v->maskFirstS);
  v->why.push_back("mask: " + IntText(hits) + (hits == 1 ? " sample" : " samples") +
                   " outside the band, the first at sample " + IntText(v->maskFirst) + " (" + time +
                   " s from the trigger)");
}

}  // namespace ctl
