#include "ctl/output/writers.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/text.h"
#include "ctl/output/quoting.h"

namespace ctl {

namespace {

// JSON: a float that is a number as a number, else as a string. A number
// text without a point or an exponent ("10", "-0") gets ".0", so that every
// reader takes it as a float: -0.0 keeps its sign, and a field keeps its type
// from one capture to the next.
std::string JsonFloat(float v) {
  std::string t = FloatText(v);
  if (!std::isfinite(v)) return "\"" + t + "\"";
  if (t.find_first_of(".e") == std::string::npos) t += ".0";
  return t;
}

}  // namespace

void WriteCsv(const Record& r, Sink& out) { WriteCsv(r, out, false); }

void WriteCsv(const Record& r, Sink& out, bool fromTrigger) {
  const scope::CaptureRecord h = scope::DecodeCaptureRecord(r.bytes, r.size);
  const double dT = h.dT;
  const std::int64_t origin = fromTrigger ? h.smpTrig : 0;
  out.Put("index,time_s,value\r\n");
  const std::int64_t n = SampleCount(r);
  const std::uint8_t* s = Samples(r);
  char line[128];
  for (std::int64_t i = 0; i < n && out.ok(); ++i) {
    char* p = std::to_chars(line, line + 32, i).ptr;
    *p++ = ',';
    const double t = static_cast<double>(i - origin) * dT;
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

void WriteJsonFields(const Record& r, Sink& out) {
  const HeaderTexts h = Header(r);
  out.Put("\"format\":");
  if (r.hasFormat) {
    out.Put(IntText(r.format));
    out.Put(",\"format_name\":");
    out.Put(JsonString(Latin1ToUtf8(r.formatName)));
  } else {
    out.Put("null,\"format_name\":null");
  }
  out.Put(",\"size\":" + IntText(r.size));
  out.Put(",\"Label\":");
  out.Put(JsonString(Latin1ToUtf8(h.r.Label)));
  out.Put(",\"AtrLen\":" + IntText(h.r.AtrLen) + ",\"smpGrid\":" + IntText(h.r.smpGrid) +
          ",\"smpLen\":" + IntText(h.r.smpLen) + ",\"smpTrig\":" + IntText(h.r.smpTrig) +
          ",\"dT\":" + JsonFloat(h.r.dT) + ",\"Delay\":" + JsonFloat(h.r.Delay) +
          ",\"Attenuator\":" + JsonFloat(h.r.Attenuator) + ",\"AmpRange\":" +
          JsonFloat(h.r.AmpRange) + ",\"AmpMid\":" + JsonFloat(h.r.AmpMid) +
          ",\"DigMode\":" + IntText(h.r.DigMode) + ",\"ChanMode\":" + IntText(h.r.ChanMode));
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
  out.Put(IntText(sequence) + "," + utc + "," + IntText(r.size) + "," +
          (r.hasFormat ? IntText(r.format) : std::string()) + ",");
  out.Put(CsvField(r.formatName));
  out.Put(',');
  out.Put(CsvField(h.r.Label));
  out.Put("," + IntText(h.r.AtrLen) + "," + IntText(h.r.smpGrid) + "," + IntText(h.r.smpLen) + "," +
          IntText(h.r.smpTrig) + "," + h.dT + "," + h.Delay + "," + h.Attenuator + "," + h.AmpRange +
          "," + h.AmpMid + "," + IntText(h.r.DigMode) + "," + IntText(h.r.ChanMode) + "\r\n");
}

std::string ReportText(const Record& r) {
  std::string text(scope::kReportCapacity, '\0');
  text.resize(scope::BuildReport(r.size, r.hasFormat ? r.format : 0,
                                 r.hasFormat ? r.formatName.c_str() : "", r.bytes, &text[0]));
  return text;
}

}  // namespace ctl
