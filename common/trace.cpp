#include "trace.h"

#include "text.h"

namespace scope {

TraceLine& TraceLine::Add(const char* s) {
  while (*s != '\0' && length < kCapacity - 1) text[length++] = *s++;
  text[length] = '\0';
  return *this;
}

TraceLine& TraceLine::Quoted(const char* s) { return Add("\"").Add(s).Add("\""); }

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
