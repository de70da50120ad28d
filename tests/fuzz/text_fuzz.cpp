// libFuzzer target: any bytes as the texts scopectl quotes and reads.
// Invariants: a JSON string is strict ASCII JSON and reads back as the
// text (with U+FFFD for each byte that is not UTF-8); an event line is one
// strict JSON object on one line; a CSV field reads back as the text; XML
// text holds no markup or control byte; a size is read or refused, never
// past 2^62 bytes when read.
#include <cstdint>
#include <string>

#include "check.h"
#include "ctl/output/quoting.h"
#include "ctl/watch/budget.h"
#include "ctl/watch/events.h"
#include "json_check.h"

namespace {

void PutUtf8(std::string* out, unsigned long cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | cp >> 6));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | cp >> 12));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | cp >> 18));
    out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

unsigned long Hex4(const std::string& s, std::size_t at) { return std::stoul(s.substr(at, 4), nullptr, 16); }

// The text of a JSON string the writer made (quotes included), as UTF-8.
std::string Decoded(const std::string& json) {
  std::string out;
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    if (json[i] != '\\') {
      out.push_back(json[i]);
      continue;
    }
    const char e = json[++i];
    if (e == 'n') out.push_back('\n');
    else if (e == 'r') out.push_back('\r');
    else if (e == 't') out.push_back('\t');
    else if (e != 'u') out.push_back(e);
    else {
      unsigned long cp = Hex4(json, i + 1);
      i += 4;
      if (cp >= 0xD800 && cp < 0xDC00) {
        Check(json.compare(i + 1, 2, "\\u") == 0);
        const unsigned long low = Hex4(json, i + 3);
        Check(low >= 0xDC00 && low < 0xE000);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
      PutUtf8(&out, cp);
    }
  }
  return out;
}

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // JSON: strict ASCII; the text again where every byte was UTF-8.
  const std::string json = ctl::JsonString(text);
  for (unsigned char c : json) Check(c >= 0x20 && c < 0x7F);
  Check(fuzzjson::JsonString(json.data(), json.data() + json.size()) == json.data() + json.size());
  const std::string back = Decoded(json);
  if (Count(json, "\\uFFFD") == Count(text, "\xEF\xBF\xBD")) Check(back == text);
  Check(ctl::JsonString(back) == json);  // what it read back is written the same way
  Check(Decoded(ctl::JsonString(ctl::Latin1ToUtf8(text))).size() >= text.size());
  // An event line: one strict object, one line.
  const std::string line = ctl::EventLine("e", text, ctl::EventSource{text, text})
                               .Text("t", text)
                               .Bytes("b", text)
                               .TextList("l", {text, text})
                               .Finish();
  Check(line.find('\n') == line.size() - 1);
  const char* end = line.data() + line.size() - 1;
  Check(fuzzjson::JsonValue(line.data(), end, 0) == end);
  // CSV: quoted only when it must be, and read back as the text.
  const std::string csv = ctl::CsvField(text);
  if (csv == text) {
    Check(text.find_first_of(",\"\r\n") == std::string::npos);
    Check(text.empty() || (text.front() != ' ' && text.back() != ' '));
  } else {
    Check(csv.size() >= 2 && csv.front() == '"' && csv.back() == '"');
    std::string read;
    for (std::size_t i = 1; i + 1 < csv.size(); ++i) {
      if (csv[i] == '"') Check(csv[++i] == '"');
      read.push_back(csv[i]);
    }
    Check(read == text);
  }
  // XML: no markup and no control byte.
  const std::string xml = ctl::XmlText(text);
  for (std::size_t i = 0; i < xml.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(xml[i]);
    Check(c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '"');
    if (c == '&') Check(xml.find(';', i) != std::string::npos);
  }
  // A size: read or refused.
  std::uint64_t bytes = 0;
  if (ctl::ParseSize(text, &bytes)) Check(bytes <= (std::uint64_t{1} << 62));
  return 0;
}
