// libFuzzer target: any reported size, format, name bytes and record bytes
// must give a report that stays inside its buffer and reads nothing beyond
// the record and name buffers; the float text must equal exact printf.
// scopectl's writers get the same record: their CSV has a row of three
// fields a sample, their JSON is well-formed ASCII, their SVG holds no
// byte that XML forbids.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "check.h"
#include "common/text.h"
#include "ctl/output/plot.h"
#include "ctl/output/writers.h"
#include "viewer/report.h"

namespace {

// A JSON value per RFC 8259, reading from p; returns the end or null.
const char* JsonValue(const char* p, const char* end, int depth);
const char* Space(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  return p;
}
const char* JsonString(const char* p, const char* end) {
  if (p >= end || *p != '"') return nullptr;
  for (++p; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c < 0x20 || c >= 0x80) return nullptr;  // the writer escapes these
    if (c == '\\') {
      if (++p >= end) return nullptr;
      if (*p == 'u') {
        for (int i = 0; i < 4; ++i)
          if (++p >= end || !std::isxdigit(static_cast<unsigned char>(*p))) return nullptr;
      } else if (!std::strchr("\"\\/bfnrt", *p)) {
        return nullptr;
      }
    }
  }
  return nullptr;
}
const char* JsonNumber(const char* p, const char* end) {
  const char* start = p;
  if (p < end && *p == '-') ++p;
  if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
  if (*p == '0') ++p;
  else while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p;
  if (p < end && *p == '.') {
    if (++p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) ++p;
  }
  return p > start ? p : nullptr;
}
const char* JsonValue(const char* p, const char* end, int depth) {
  p = Space(p, end);
  if (p >= end || depth > 4) return nullptr;
  if (*p == '"') return JsonString(p, end);
  if (end - p >= 4 && std::memcmp(p, "null", 4) == 0) return p + 4;
  if (*p == '{' || *p == '[') {
    const char close = *p == '{' ? '}' : ']';
    p = Space(p + 1, end);
    if (p < end && *p == close) return p + 1;
    for (;;) {
      if (close == '}') {
        p = JsonString(Space(p, end), end);
        if (!p) return nullptr;
        p = Space(p, end);
        if (p >= end || *p != ':') return nullptr;
        ++p;
      }
      p = JsonValue(p, end, depth + 1);
      if (!p) return nullptr;
      p = Space(p, end);
      if (p < end && *p == ',') { ++p; continue; }
      return p < end && *p == close ? p + 1 : nullptr;
    }
  }
  return JsonNumber(p, end);
}

void CheckWriters(const std::uint8_t* bytes, std::int32_t size, const char* name) {
  const ctl::Record r{bytes, size, (size & 1) != 0, static_cast<std::uint32_t>(size) * 2654435761u, name};
  const std::int32_t samples = size > 36 ? size - 36 : 0;
  ctl::StringSink csv, json, svg;
  ctl::WriteCsv(r, csv.sink);
  ctl::WriteJson(r, json.sink);
  ctl::WriteSvg(r, svg.sink);
  Check(csv.sink.Finish() && json.sink.Finish() && svg.sink.Finish());
  // CSV: a header and one "index,time,value" row a sample.
  std::size_t rows = 0, start = 0;
  while (start < csv.text.size()) {
    const std::size_t e = csv.text.find("\r\n", start);
    Check(e != std::string::npos);
    const std::string row = csv.text.substr(start, e - start);
    Check(std::count(row.begin(), row.end(), ',') == 2);
    if (rows > 0) {
      char* after = nullptr;
      const double t = std::strtod(row.c_str() + row.find(',') + 1, &after);
      Check(*after == ',' || row.find("NaN") != std::string::npos || row.find("Infinity") != std::string::npos);
      (void)t;
    }
    ++rows;
    start = e + 2;
  }
  Check(rows == static_cast<std::size_t>(samples) + 1);
  // JSON: one value, then the line end.
  const char* end = json.text.data() + json.text.size();
  const char* after = JsonValue(json.text.data(), end, 0);
  Check(after != nullptr && after + 1 == end && *after == '\n');
  // SVG: no byte XML forbids; one polyline point a sample, or, for a
  // capture longer than the picture can show, a bounded number of points
  // (the minimum and maximum of each column).
  for (unsigned char c : svg.text) Check(c >= 0x20 || c == '\n');
  const std::size_t points = svg.text.find("points=\"");
  Check(points != std::string::npos);
  const std::size_t close = svg.text.find('"', points + 8);
  std::size_t commas = 0;
  for (std::size_t i = points + 8; i < close; ++i) commas += svg.text[i] == ',';
  const std::size_t n = static_cast<std::size_t>(samples);
  Check(commas == n || (commas > 0 && commas < n && commas <= 4000));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::int32_t reported;
  std::uint32_t format;
  std::memcpy(&reported, data, 4);
  std::memcpy(&format, data + 4, 4);
  data += 8;
  size -= 8;
  // Name buffer: exactly 51 bytes as in the viewer (its last byte stays 0).
  std::vector<char> name(scope::kNameBufferChars + 1, '\0');
  const std::size_t nameBytes = size < 50 ? size : 50;
  std::memcpy(name.data(), data, nameBytes);
  data += nameBytes;
  size -= nameBytes;
  // Sizes are folded into -2..12000 half the time so that the interesting
  // region is reached often.
  if (reported & 1) reported = (reported >> 1) % 12003 - 2;
  std::vector<std::uint8_t> record(scope::kRecordBufferSize, 0);
  std::memcpy(record.data(), data, size < record.size() ? size : record.size());

  std::vector<char> out(scope::kReportCapacity);
  const std::size_t n = scope::BuildReport(reported, format, name.data(), record.data(), out.data());
  if (n > out.size()) std::abort();
  static const char kEnd[] = "---------------------";
  if (std::memcmp(out.data() + n - (sizeof kEnd - 1), kEnd, sizeof kEnd - 1) != 0) std::abort();

  // The five header floats against exact printf.
  for (int offset = 12; offset < 32; offset += 4) {
    float f;
    std::memcpy(&f, record.data() + offset, 4);
    if (f != f) continue;  // NaN payload signs differ between printf versions
    for (int d : {3, 9}) {
      char ours[scope::kMaxNumberText], theirs[128];
      const char* end = scope::FixedText(f, d, ours);
      const int len = std::snprintf(theirs, sizeof theirs, "%.*f", d, static_cast<double>(f));
      if (end - ours != len || std::memcmp(ours, theirs, static_cast<std::size_t>(len)) != 0)
        std::abort();
    }
  }
  CheckWriters(record.data(), reported < 0 ? 0 : (reported > 10000 ? 10000 : reported), name.data());
  return 0;
}
