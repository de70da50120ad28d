#include "ctl/output/quoting.h"

namespace ctl {

std::size_t Utf8At(const std::string& s, std::size_t i, unsigned long* cp) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = at(i);
  std::size_t n;
  unsigned low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2, *cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, *cp = c & 0x0F, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, *cp = c & 0x07, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (i + n > s.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    *cp = (*cp << 6) | (at(i + k) & 0x3F);
  }
  return n;
}

namespace {

void PutU(std::string* out, unsigned long u) {
  static const char kHex[] = "0123456789ABCDEF";
  const char esc[6] = {'\\', 'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15]};
  out->append(esc, 6);
}

}  // namespace

void AppendJsonString(std::string* out, const std::string& s) {
  out->push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    unsigned long cp = 0;
    std::size_t n = 1;
    if (c == '"') out->append("\\\"");
    else if (c == '\\') out->append("\\\\");
    else if (c == '\n') out->append("\\n");
    else if (c == '\r') out->append("\\r");
    else if (c == '\t') out->append("\\t");
    else if (c >= 0x20 && c < 0x7F) out->push_back(static_cast<char>(c));
    else if (c < 0x80) PutU(out, c);
    else if ((n = Utf8At(s, i, &cp)) == 0) n = 1, PutU(out, 0xFFFD);
    else if (cp < 0x10000) PutU(out, cp);
    else PutU(out, 0xD800 + ((cp - 0x10000) >> 10)), PutU(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    i += n;
  }
  out->push_back('"');
}

std::string JsonString(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  AppendJsonString(&out, utf8);
  return out;
}

std::string CsvField(const std::string& s) {
  const bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
                     (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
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

std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::vector<std::string> SplitCsvRow(const std::string& line) {
  std::size_t end = line.size();
  if (end > 0 && line[end - 1] == '\n') --end;
  if (end > 0 && line[end - 1] == '\r') --end;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < end && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

bool CsvRowOpen(const std::string& text) {
  // A doubled quote inside a field counts twice: only the parity tells.
  std::size_t quotes = 0;
  for (char c : text) quotes += c == '"';
  return quotes % 2 != 0;
}

std::vector<std::string> CsvRows(const std::string& text) {
  std::vector<std::string> rows;
  std::string row;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    row += text.substr(at, end + 1 - at);
    if (CsvRowOpen(row)) continue;
    rows.push_back(row);
    row.clear();
  }
  return rows;
}

}  // namespace ctl
