#include "trace.h"

#include "text.h"

namespace scope {

TraceLine& TraceLine::Add(const char* s) {
  while (*s != '\0' && length < kCapacity - 1) text[length++] = *s++;
  text[length] = '\0';
  return *this;
}

// Control characters are written as escapes, so that a window title with
// a line break cannot start a line of its own on the channel.
TraceLine& TraceLine::Quoted(const char* s) {
  Add("\"");
  for (; *s != '\0'; ++s) {
    const auto c = static_cast<unsigned char>(*s);
    if (c >= 0x20) {
      const char one[2] = {*s, '\0'};
      Add(one);
    } else if (c == '\r') {
      Add("\\r");
    } else if (c == '\n') {
      Add("\\n");
    } else if (c == '\t') {
      Add("\\t");
    } else {
      const char hex[] = "0123456789ABCDEF";
      const char escaped[5] = {'\\', 'x', hex[c >> 4], hex[c & 15], '\0'};
      Add(escaped);
    }
  }
  return Add("\"");
}

TraceLine& TraceLine::Number(std::int32_t value) {
  char digits[kMaxNumberText];
  *DecimalText(value, digits) = '\0';
  return Add(digits);
}

TraceLine& TraceLine::Unsigned(std::uint64_t value) {
  char digits[kMaxNumberText];
  *UnsignedText(value, digits) = '\0';
  return Add(digits);
}

TraceLine& TraceLine::Hex(std::uint64_t value) {
  char digits[kMaxNumberText];
  *HexText(value, digits) = '\0';
  return Add("0x").Add(digits);
}

}  // namespace scope
