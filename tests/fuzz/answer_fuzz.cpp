// libFuzzer target: any answer bytes. The action must agree with a direct
// reading of the answer table: the one-character commands C/c, /, \, X/x,
// and for everything else the level that leading blanks and tabs, at most
// one sign and the digits after it give, modulo 2^32.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/answer.h"
#include "check.h"

namespace {

std::int32_t ReferenceNumber(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
  std::uint32_t value = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10u + (p[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const scope::AnswerAction a =
      scope::InterpretAnswer(reinterpret_cast<const char*>(data), size);
  using K = scope::AnswerKind;
  K kind = K::Level;
  std::int32_t value = ReferenceNumber(data, size);
  if (size == 1) {
    switch (data[0]) {
      case 'C': case 'c': kind = K::Leave; value = 0; break;
      case '/': kind = K::Front; value = 1; break;
      case '\\': kind = K::Front; value = 2; break;
      case 'X': case 'x': kind = K::Front; value = 3; break;
    }
  }
  Check(a.kind == kind);
  Check(kind == K::Leave || a.value == value);
  Check(kind != K::Level ||
        scope::NumberFromText(reinterpret_cast<const char*>(data), size) == value);
  return 0;
}
