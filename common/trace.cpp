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

TraceLine& TraceLine::Unsigned(std::uint32_t value) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char out[16];
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = '\0';
  return Add(out);
}

TraceLine& TraceLine::Hex(std::uint64_t value) {
  char digits[2 * kMaxNumberText];
  char* end = digits;
  if (value >> 32) end = HexText(static_cast<std::uint32_t>(value >> 32), end);
  char low[kMaxNumberText];
  char* lowEnd = HexText(static_cast<std::uint32_t>(value), low);
  // The low word needs its leading zeros once a high word stands before it.
  if (end != digits)
    for (long pad = 8 - (lowEnd - low); pad > 0; --pad) *end++ = '0';
  for (const char* p = low; p != lowEnd; ++p) *end++ = *p;
  *end = '\0';
  return Add("0x").Add(digits);
}

}  // namespace scope
