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
  *level = v == 0 ? 0.0 : v;  // not -0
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

namespace {

void SkipBlanks(const std::string& t, std::size_t* i) {
  while (*i < t.size() && (t[*i] == ' ' || t[*i] == '\t' || t[*i] == '\r' || t[*i] == '\n')) ++*i;
}

// "[[lo,hi],[lo,hi],...]" with JSON's blanks anywhere between.
bool ReadBands(const std::string& t, Mask* m, std::string* error) {
  std::size_t i = 0;
  SkipBlanks(t, &i);
  if (i >= t.size() || t[i++] != '[') {
    *error = "the mask's bands are not a list";
    return false;
  }
  SkipBlanks(t, &i);
  if (i < t.size() && t[i] == ']') return true;
  for (;;) {
    unsigned v[2] = {0, 0};
    SkipBlanks(t, &i);
    bool ok = i < t.size() && t[i++] == '[';
    for (int k = 0; k < 2 && ok; ++k) {
      SkipBlanks(t, &i);
      const auto r = std::from_chars(t.data() + i, t.data() + t.size(), v[k]);
      ok = r.ec == std::errc() && v[k] <= 255;
      i = static_cast<std::size_t>(r.ptr - t.data());
      SkipBlanks(t, &i);
      ok = ok && i < t.size() && t[i++] == (k == 0 ? ',' : ']');
    }
    if (!ok || v[0] > v[1]) {
      *error = "the mask's band " + std::to_string(m->lo.size()) + " is not [low,high] of 0-255 with low <= high";
      return false;
    }
    m->lo.push_back(static_cast<std::uint8_t>(v[0]));
    m->hi.push_back(static_cast<std::uint8_t>(v[1]));
    SkipBlanks(t, &i);
    if (i < t.size() && t[i] == ',') {
      ++i;
      continue;
    }
    if (i < t.size() && t[i] == ']') return true;
    *error = "the mask's band " + std::to_string(m->lo.size() - 1) + " is not followed by , or ]";
    return false;
  }
}

}  // namespace

bool ReadMask(const std::string& file, Mask* m, std::string* error) {
  // A byte order mark (an editor that saved it) is no part of the JSON.
  const std::string text = file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? file.substr(3) : file;
  Mask r;
  r.settings.assign(kMaskSettingCount, std::string());
  bool versioned = false, inner = true;
  std::string bands, missing;
  const bool ok = ReadJsonObject(text, [&](const std::string& key, const std::string& value, bool isString) {
    if (key == "scopectl_mask") versioned = !isString && value == "1";
    else if (key == "bands" && !isString) bands = value;
    else if (key == "settings" && !isString)
      inner = inner && ReadJsonObject(value, [&](const std::string& name, const std::string& v, bool str) {
                for (int k = 0; k < kMaskSettingCount; ++k)
                  if (name == kMaskSettingNames[k] && str) r.settings[k] = v;
              });
    else if (key == "tolerance" && !isString)
      inner = inner && ReadJsonObject(value, [&](const std::string& name, const std::string& v, bool str) {
                if (name == "unit" && str) r.unit = v == "raw" ? std::string() : v;
                double d = 0;
                const auto q = std::from_chars(v.data(), v.data() + v.size(), d);
                if (str || q.ec != std::errc()) return;
                if (name == "level") r.level = d;
                else if (name == "level_raw") r.levelRaw = d;
                else if (name == "samples") r.samples = static_cast<std::int64_t>(d);
              });
  });
  if (!ok || !inner || !versioned) {
    *error = "not a mask file of scopectl (a JSON object with \"scopectl_mask\":1)";
    return false;
  }
  for (int k = 0; k < kMaskSettingCount; ++k)
    if (r.settings[k].empty()) missing += std::string(missing.empty() ? "" : ", ") + kMaskSettingNames[k];
  if (!missing.empty()) {
    *error = "the mask's settings lack " + missing + " (each a text, as mask make writes it)";
    return false;
  }
  if (!ReadBands(bands, &r, error)) return false;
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
