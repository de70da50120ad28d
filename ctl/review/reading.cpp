#include "ctl/review/reading.h"

#include "ctl/output/jsonread.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ctl {

std::string SettingsText(const Settings& s) {
  std::string text;
  for (int k = 0; k < kSettingCount && k < static_cast<int>(s.size()); ++k) {
    if (k >= kRecordSettingCount && s[k].empty()) continue;
    text += std::string(k ? ", " : "") + kSettingNames[k] + "=" + s[k];
  }
  return text;
}

bool IndexColumns::HasFigures() const {
  for (int c : figures)
    if (c < 0) return false;
  return true;
}

bool IndexColumns::Usable() const {
  if (sequence < 0 || time < 0) return false;
  for (int k = 0; k < kRecordSettingCount; ++k)
    if (settings[k] < 0) return false;
  return true;
}

IndexColumns ReadIndexHeader(const std::string& header) {
  IndexColumns c;
  for (int& s : c.settings) s = -1;
  for (int& f : c.figures) f = -1;
  // A byte order mark (a spreadsheet that saved the file) is no part of
  // the first column's name.
  const std::vector<std::string> names =
      SplitCsvRow(header.compare(0, 3, "\xEF\xBB\xBF") == 0 ? header.substr(3) : header);
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    const std::string& n = names[i];
    if (n == "sequence" && c.sequence < 0) c.sequence = i;
    else if (n == "time_utc" && c.time < 0) c.time = i;
    else if (n == "size" && c.size < 0) c.size = i;
    for (int k = 0; k < kSettingCount; ++k)
      if (n == kSettingNames[k] && c.settings[k] < 0) c.settings[k] = i;
    for (int k = 0; k < kFigureCount; ++k)
      if (n == kFigureNames[k] && c.figures[k] < 0) c.figures[k] = i;
    if (n == "mask_hits" && c.maskHits < 0) c.maskHits = i;
  }
  return c;
}

namespace {

// A figure as the index writes it: "" for not defined, else the shortest
// text of the double (NaN and infinities by name).
bool ReadFigure(const std::string& text, Figure* f) {
  f->defined = false;
  f->value = 0;
  if (text.empty()) return true;
  if (text == "NaN" || text == "Infinity" || text == "-Infinity") {
    f->defined = true;
    f->value = text == "NaN" ? std::nan("") : text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  f->defined = true;
  f->value = v;
  return true;
}

bool DigitsOnly(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

bool ReadIndexRow(const std::vector<std::string>& fields, const IndexColumns& columns, CaptureFacts* facts) {
  if (!columns.Usable()) return false;
  const int n = static_cast<int>(fields.size());
  const std::string none;
  auto field = [&](int c) -> const std::string& { return c >= 0 && c < n ? fields[c] : none; };
  const std::string& seq = field(columns.sequence);
  if (!DigitsOnly(seq) || seq.size() > 10) return false;
  unsigned long long value = 0;
  for (char c : seq) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value == 0 || value > 0xFFFFFFFFull) return false;
  for (int k = 0; k < kRecordSettingCount; ++k)
    if (columns.settings[k] >= n) return false;  // a row cut short (empty trigger cells may be left off)
  facts->sequence = static_cast<std::uint32_t>(value);
  facts->utc = field(columns.time);
  double ignored = 0;
  if (!UtcSeconds(facts->utc, &ignored)) facts->utc.clear();  // no time watch writes: not known
  facts->settings.assign(kSettingCount, std::string());
  for (int k = 0; k < kSettingCount; ++k) facts->settings[k] = field(columns.settings[k]);
  facts->hasFigures = false;
  facts->masked = false;
  if (columns.maskHits >= 0 && columns.maskHits < n && DigitsOnly(fields[columns.maskHits]) &&
      fields[columns.maskHits].size() < 12) {
    facts->masked = true;
    facts->maskHits = 0;
    for (char c : fields[columns.maskHits]) facts->maskHits = facts->maskHits * 10 + (c - '0');
  }
  if (columns.HasFigures()) {
    bool ok = true;
    for (int k = 0; k < kFigureCount && ok; ++k)
      ok = columns.figures[k] < n && ReadFigure(fields[columns.figures[k]], &facts->figures.f[k]);
    facts->hasFigures = ok;
  }
  return true;
}

namespace {

bool ReadUnsigned(const std::string& text, std::uint64_t* v) {
  if (!DigitsOnly(text) || text.size() > 19) return false;
  *v = 0;
  for (char c : text) *v = *v * 10 + static_cast<unsigned>(c - '0');
  return true;
}

}  // namespace

bool ReadEventLine(const std::string& line, EventFacts* facts) {
  EventFacts f;
  const bool ok = ReadJsonObject(line, [&](const std::string& key, const std::string& text, bool isString) {
    if (isString) {
      if (key == "event") f.event = text;
      else if (key == "time_utc") f.time = text;
      else if (key == "station") f.station = text;
      else if (key == "run") f.run = text;
      else if (key == "for" || key == "state") f.what = text;
      else if (key == "reason") f.reason = text;
      else if (key == "version") f.version = text;
      else if (key == "detail" || key == "limit") f.detail = text;
      return;
    }
    std::uint64_t v = 0;
    if (key == "options" && !text.empty() && text[0] == '{') f.options = text;
    else if (key == "count" && ReadUnsigned(text, &v)) f.count = v;
    else if (key == "stored" && ReadUnsigned(text, &v)) f.stored = v;
    else if (key == "missed" && ReadUnsigned(text, &v)) f.missedTotal = v;
    else if (key == "sequence" && ReadUnsigned(text, &v) && v <= 0xFFFFFFFFull) f.sequence = static_cast<std::uint32_t>(v);
    else if (key == "exit_code" && ReadUnsigned(text, &v) && v < 256) f.exitCode = static_cast<std::int64_t>(v);
  });
  if (!ok || f.event.empty()) return false;
  *facts = f;
  return true;
}

bool UtcSeconds(const std::string& utc, double* seconds) {
  // 2024-05-01T12:34:56.789Z
  if (utc.size() != 24 || utc[4] != '-' || utc[7] != '-' || utc[10] != 'T' || utc[13] != ':' || utc[16] != ':' ||
      utc[19] != '.' || utc[23] != 'Z')
    return false;
  static const int kAt[] = {0, 5, 8, 11, 14, 17, 20};
  static const int kLength[] = {4, 2, 2, 2, 2, 2, 3};
  long v[7];
  for (int k = 0; k < 7; ++k) {
    v[k] = 0;
    for (int d = 0; d < kLength[k]; ++d) {
      const char c = utc[kAt[k] + d];
      if (c < '0' || c > '9') return false;
      v[k] = v[k] * 10 + (c - '0');
    }
  }
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > kDays[v[1] - 1] || v[3] > 23 || v[4] > 59 || v[5] > 59) return false;
  const bool leap = (v[0] % 4 == 0 && v[0] % 100 != 0) || v[0] % 400 == 0;
  if (v[1] == 2 && v[2] == 29 && !leap) return false;
  // Days from 1970-01-01 (the proleptic Gregorian calendar's civil days).
  long y = v[0] - (v[1] <= 2 ? 1 : 0);
  const long era = y / 400;
  const long yoe = y - era * 400;
  const long m = v[1];
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + v[2] - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = era * 146097 + doe - 719468;
  *seconds = days * 86400.0 + v[3] * 3600.0 + v[4] * 60.0 + v[5] + v[6] / 1000.0;
  return true;
}

bool ParseTimeBound(const std::string& text, bool until, std::string* stamp) {
  // The full form's pattern; what is given must match its beginning, at a
  // part's end.
  const std::string full = until ? "9999-12-31T23:59:59.999Z" : "0000-01-01T00:00:00.000Z";
  std::string t = text;
  if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.pop_back();
  if (t.size() > 10 && t[10] == ' ') t[10] = 'T';
  static const std::size_t kEnds[] = {10, 16, 19, 23};
  bool endsAtPart = false;
  for (std::size_t e : kEnds) endsAtPart = endsAtPart || t.size() == e;
  if (!endsAtPart) return false;
  static const char kPattern[] = "dddd-dd-ddTdd:dd:dd.ddd";
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (kPattern[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != kPattern[i]) return false;
  }
  std::string s = t + full.substr(t.size());
  // The date's and the time's parts must be real ones.
  double ignored = 0;
  if (!UtcSeconds(s, &ignored)) return false;
  *stamp = s;
  return true;
}

}  // namespace ctl
