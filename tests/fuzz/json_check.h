// A strict reader of the JSON scopectl writes (RFC 8259, ASCII only, as
// the writer escapes everything else): the end of the value read, or null.
#pragma once
#include <cctype>
#include <cstring>

namespace fuzzjson {

// A JSON value per RFC 8259, reading from p; returns the end or null.
inline const char* JsonValue(const char* p, const char* end, int depth);
inline const char* Space(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  return p;
}
inline const char* JsonString(const char* p, const char* end) {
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
inline const char* JsonNumber(const char* p, const char* end) {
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
inline const char* JsonValue(const char* p, const char* end, int depth) {
  p = Space(p, end);
  if (p >= end || depth > 8) return nullptr;
  if (*p == '"') return JsonString(p, end);
  if (end - p >= 4 && std::memcmp(p, "null", 4) == 0) return p + 4;
  if (end - p >= 4 && std::memcmp(p, "true", 4) == 0) return p + 4;
  if (end - p >= 5 && std::memcmp(p, "false", 5) == 0) return p + 5;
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

}  // namespace fuzzjson
