#include "writers.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/text.h"
#include "viewer/report.h"

namespace ctl {

void Sink::Put(const char* data, std::size_t n) {
  while (n > 0) {
    if (used_ == sizeof buffer_ && !Finish()) return;
    std::size_t room = sizeof buffer_ - used_;
    const std::size_t take = n < room ? n : room;
    std::memcpy(buffer_ + used_, data, take);
    used_ += take;
    data += take;
    n -= take;
  }
}

void Sink::Put(const char* text) { Put(text, std::strlen(text)); }

void Sink::Put(char c) {
  if (used_ == sizeof buffer_ && !Finish()) return;
  buffer_[used_++] = c;
}

bool Sink::Finish() {
  if (ok_ && used_ > 0) ok_ = flush_(context_, buffer_, used_);
  used_ = 0;
  return ok_;
}

namespace {

template <typename T>
std::string Shortest(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string Int(long long v) { return std::to_string(v); }

// The fields of the header in record order, with their texts.
struct HeaderTexts {
  scope::CaptureRecord r;
  std::string dT, Delay, Attenuator, AmpRange, AmpMid;
};

HeaderTexts Header(const Record& rec) {
  HeaderTexts h{scope::DecodeCaptureRecord(rec.bytes, rec.size), {}, {}, {}, {}, {}};
  h.dT = FloatText(h.r.dT);
  h.Delay = FloatText(h.r.Delay);
  h.Attenuator = FloatText(h.r.Attenuator);
  h.AmpRange = FloatText(h.r.AmpRange);
  h.AmpMid = FloatText(h.r.AmpMid);
  return h;
}

std::int64_t SampleCount(const Record& r) {
  return r.size > scope::kHeaderSize ? r.size - scope::kHeaderSize : 0;
}

const std::uint8_t* Samples(const Record& r) { return r.bytes + scope::kHeaderSize; }

// JSON: a float that is a number as a number, else as a string.
std::string JsonFloat(float v) {
  const std::string t = FloatText(v);
  return std::isfinite(v) ? t : "\"" + t + "\"";
}

void JsonString(const std::string& s, Sink& out) {
  static const char kHex[] = "0123456789ABCDEF";
  out.Put('"');
  for (unsigned char c : s) {
    if (c == '"') out.Put("\\\"");
    else if (c == '\\') out.Put("\\\\");
    else if (c == '\n') out.Put("\\n");
    else if (c == '\r') out.Put("\\r");
    else if (c == '\t') out.Put("\\t");
    else if (c < 0x20 || c >= 0x7F) {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.Put(esc, 6);
    } else {
      out.Put(static_cast<char>(c));
    }
  }
  out.Put('"');
}

// A CSV field: quoted (quotes doubled) when it holds a separator, a quote,
// a line break or blanks at either end; bytes otherwise as they are.
void CsvField(const std::string& s, Sink& out) {
  const bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
                     (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) {
    out.Put(s);
    return;
  }
  out.Put('"');
  for (char c : s) {
    if (c == '"') out.Put('"');
    out.Put(c);
  }
  out.Put('"');
}

// Text in an SVG (XML 1.0): markup characters as entities, bytes 0x7F-0xFF
// as the Latin-1 characters they stand for, and control bytes, which XML
// cannot hold at all, as the visible text \xNN.
std::string XmlText(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else if (c < 0x20) out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    else if (c >= 0x7F) out += std::string("&#x") + kHex[c >> 4] + kHex[c & 15] + ";";
    else out += static_cast<char>(c);
  }
  return out;
}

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

std::string FloatText(float value) { return Shortest(value); }
std::string DoubleText(double value) { return Shortest(value); }

void WriteCsv(const Record& r, Sink& out) {
  const scope::CaptureRecord h = scope::DecodeCaptureRecord(r.bytes, r.size);
  const double dT = h.dT;
  out.Put("index,time_s,value\r\n");
  const std::int64_t n = SampleCount(r);
  const std::uint8_t* s = Samples(r);
  char line[128];
  for (std::int64_t i = 0; i < n && out.ok(); ++i) {
    char* p = std::to_chars(line, line + 32, i).ptr;
    *p++ = ',';
    const double t = static_cast<double>(i) * dT;
    if (std::isfinite(t)) {
      p = std::to_chars(p, p + 40, t).ptr;
    } else {
      const std::string text = DoubleText(t);
      std::memcpy(p, text.data(), text.size());
      p += text.size();
    }
    *p++ = ',';
    p = std::to_chars(p, p + 4, static_cast<unsigned>(s[i])).ptr;
    *p++ = '\r';
    *p++ = '\n';
    out.Put(line, static_cast<std::size_t>(p - line));
  }
}

void WriteJsonText(const std::string& s, Sink& out) { JsonString(s, out); }

void WriteJsonFields(const Record& r, Sink& out) {
  const HeaderTexts h = Header(r);
  out.Put("\"format\":");
  if (r.hasFormat) {
    out.Put(Int(r.format));
    out.Put(",\"format_name\":");
    JsonString(r.formatName, out);
  } else {
    out.Put("null,\"format_name\":null");
  }
  out.Put(",\"size\":" + Int(r.size));
  out.Put(",\"Label\":");
  JsonString(h.r.Label, out);
  out.Put(",\"AtrLen\":" + Int(h.r.AtrLen) + ",\"smpGrid\":" + Int(h.r.smpGrid) +
          ",\"smpLen\":" + Int(h.r.smpLen) + ",\"smpTrig\":" + Int(h.r.smpTrig) +
          ",\"dT\":" + JsonFloat(h.r.dT) + ",\"Delay\":" + JsonFloat(h.r.Delay) +
          ",\"Attenuator\":" + JsonFloat(h.r.Attenuator) + ",\"AmpRange\":" +
          JsonFloat(h.r.AmpRange) + ",\"AmpMid\":" + JsonFloat(h.r.AmpMid) +
          ",\"DigMode\":" + Int(h.r.DigMode) + ",\"ChanMode\":" + Int(h.r.ChanMode));
}

void WriteJson(const Record& r, Sink& out) {
  out.Put('{');
  WriteJsonFields(r, out);
  out.Put(",\"samples\":[");
  const std::int64_t n = SampleCount(r);
  const std::uint8_t* s = Samples(r);
  char text[8];
  for (std::int64_t i = 0; i < n && out.ok(); ++i) {
    char* p = text;
    if (i > 0) *p++ = ',';
    p = std::to_chars(p, text + sizeof text, static_cast<unsigned>(s[i])).ptr;
    out.Put(text, static_cast<std::size_t>(p - text));
  }
  out.Put("]}\n");
}

void WriteIndexHeader(Sink& out) {
  out.Put("sequence,time_utc,size,format,format_name,Label,AtrLen,smpGrid,smpLen,smpTrig,"
          "dT,Delay,Attenuator,AmpRange,AmpMid,DigMode,ChanMode\r\n");
}

void WriteIndexLine(std::uint32_t sequence, const std::string& utc, const Record& r, Sink& out) {
  const HeaderTexts h = Header(r);
  out.Put(Int(sequence) + "," + utc + "," + Int(r.size) + "," +
          (r.hasFormat ? Int(r.format) : std::string()) + ",");
  CsvField(r.formatName, out);
  out.Put(',');
  CsvField(h.r.Label, out);
  out.Put("," + Int(h.r.AtrLen) + "," + Int(h.r.smpGrid) + "," + Int(h.r.smpLen) + "," +
          Int(h.r.smpTrig) + "," + h.dT + "," + h.Delay + "," + h.Attenuator + "," + h.AmpRange +
          "," + h.AmpMid + "," + Int(h.r.DigMode) + "," + Int(h.r.ChanMode) + "\r\n");
}

std::string ReportText(const Record& r) {
  std::string text(scope::kReportCapacity, '\0');
  text.resize(scope::BuildReport(r.size, r.hasFormat ? r.format : 0,
                                 r.hasFormat ? r.formatName.c_str() : "", r.bytes, &text[0]));
  return text;
}

void WriteSvg(const Record& r, Sink& out) {
  const HeaderTexts h = Header(r);
  const std::int64_t n = SampleCount(r);
  const std::uint8_t* s = Samples(r);
  // Plot area in picture units.
  const double left = 90, right = 970, top = 50, bottom = 410;
  const double dT = h.r.dT;
  // Time on the x axis when dT gives one; the sample index otherwise.
  const bool timed = std::isfinite(dT) && dT > 0 && n > 1 && std::isfinite(dT * static_cast<double>(n));
  const double span = n > 1 ? static_cast<double>(n - 1) * (timed ? dT : 1.0) : 1.0;
  auto X = [&](double i) { return left + (n > 1 ? i / static_cast<double>(n - 1) : 0.0) * (right - left); };
  auto Y = [&](double v) { return bottom - v * (bottom - top) / 255.0; };

  out.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"560\" "
          "viewBox=\"0 0 1000 560\" font-family=\"sans-serif\" font-size=\"12\">\n"
          "<rect width=\"1000\" height=\"560\" fill=\"white\"/>\n");
  out.Put("<text x=\"500\" y=\"28\" text-anchor=\"middle\" font-size=\"16\">Capture '" +
          XmlText(h.r.Label) + "'</text>\n");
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
            "\" y=\"" + Fixed2(Y(v) + 4) + "\">" + Int(v) + "</text>\n");
  }
  out.Put("</g>\n<text transform=\"translate(24 " + Fixed2((top + bottom) / 2) +
          ") rotate(-90)\" text-anchor=\"middle\">sample value (raw, 0-255)</text>\n");
  // Time ticks: 1, 2 or 5 times a power of ten, about eight of them,
  // written exactly in the SI unit that suits the span.
  out.Put("<g class=\"x-axis\" font-size=\"11\" text-anchor=\"middle\">\n");
  const double rawStep = span / 8;
  int e = static_cast<int>(std::floor(std::log10(rawStep)));
  std::int64_t m = 1;
  const double unit = std::pow(10.0, e);
  if (rawStep / unit >= 5) m = 5;
  else if (rawStep / unit >= 2) m = 2;
  const double step = static_cast<double>(m) * unit;
  int prefix = 0;  // power of 1000 of the unit
  const char* unitName = "samples";
  if (timed) {
    static const char* const kUnits[] = {"ps", "ns", "\xC2\xB5s", "ms", "s"};
    prefix = static_cast<int>(std::floor(std::log10(span) / 3));
    if (prefix > 0) prefix = 0;
    if (prefix < -4) prefix = -4;
    unitName = kUnits[prefix + 4];
  } else {
    if (e < 0) e = 0, m = 1;
  }
  const double tickStep = timed ? step : static_cast<double>(m) * std::pow(10.0, e);
  for (std::int64_t k = 0; k <= 20 && static_cast<double>(k) * tickStep <= span * (1 + 1e-9); ++k) {
    const double pos = static_cast<double>(k) * tickStep;
    const double x = left + pos / span * (right - left);
    const std::string xs = Fixed2(x);
    out.Put("<line x1=\"" + xs + "\" y1=\"" + Fixed2(bottom) + "\" x2=\"" + xs + "\" y2=\"" +
            Fixed2(bottom + 5) + "\" stroke=\"black\"/><text x=\"" + xs + "\" y=\"" +
            Fixed2(bottom + 18) + "\">" + ScaledDecimal(k * m, e - 3 * prefix) + "</text>\n");
  }
  out.Put("</g>\n<text x=\"" + Fixed2((left + right) / 2) + "\" y=\"" + Fixed2(bottom + 36) +
          "\" text-anchor=\"middle\">" +
          (timed ? std::string("time (") + unitName + ", sample index \xC3\x97 dT)"
                 : std::string("sample index (dT gives no time scale)")) +
          "</text>\n");
  // The trigger position.
  const std::int64_t trig = h.r.smpTrig;
  std::string trigNote;
  if (n > 0 && trig >= 0 && trig < n) {
    const std::string x = Fixed2(X(static_cast<double>(trig)));
    out.Put("<g class=\"trigger\"><line x1=\"" + x + "\" y1=\"" + Fixed2(top) + "\" x2=\"" + x +
            "\" y2=\"" + Fixed2(bottom) +
            "\" stroke=\"#d60\" stroke-dasharray=\"6 4\"/><text x=\"" + x + "\" y=\"" +
            Fixed2(top - 6) + "\" text-anchor=\"middle\" fill=\"#d60\">trigger (smpTrig=" +
            Int(trig) + ")</text></g>\n");
  } else {
    trigNote = "  (trigger position smpTrig=" + Int(trig) + " lies outside the samples)";
  }
  // The samples: one point each.
  out.Put("<polyline class=\"samples\" fill=\"none\" stroke=\"#06c\" stroke-width=\"1\" points=\"");
  for (std::int64_t i = 0; i < n && out.ok(); ++i) {
    char text[64];
    char* p = text;
    if (i > 0) *p++ = ' ';
    p = std::to_chars(p, text + 30, X(static_cast<double>(i)), std::chars_format::fixed, 2).ptr;
    *p++ = ',';
    p = std::to_chars(p, text + 60, Y(s[i]), std::chars_format::fixed, 2).ptr;
    out.Put(text, static_cast<std::size_t>(p - text));
  }
  out.Put("\"/>\n");
  // The header as a caption.
  char bits[2][8];
  scope::BitText8(h.r.DigMode, bits[0]);
  scope::BitText8(h.r.ChanMode, bits[1]);
  const std::string lines[] = {
      std::string("Label='") + h.r.Label + "' size=" + Int(r.size) + " bytes, " + Int(n) + " samples" +
          (r.hasFormat ? ", format " + Int(r.format) + " '" + r.formatName + "'" : std::string()),
      "AtrLen=" + Int(h.r.AtrLen) + " smpGrid=" + Int(h.r.smpGrid) + " smpLen=" + Int(h.r.smpLen) +
          " smpTrig=" + Int(h.r.smpTrig) + trigNote,
      "dT=" + h.dT + " s  Delay=" + h.Delay + " s  Attenuator=" + h.Attenuator +
          "  AmpRange=" + h.AmpRange + "  AmpMid=" + h.AmpMid,
      "DigMode=0b" + std::string(bits[0], 8) + "  ChanMode=0b" + std::string(bits[1], 8)};
  out.Put("<g class=\"caption\" font-family=\"monospace\">\n");
  double y = 480;
  for (const std::string& line : lines) {
    out.Put("<text x=\"" + Fixed2(left) + "\" y=\"" + Fixed2(y) + "\">" + XmlText(line) + "</text>\n");
    y += 18;
  }
  out.Put("</g>\n</svg>\n");
}

}  // namespace ctl
