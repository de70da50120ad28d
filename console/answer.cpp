/*
 * Turns the text of an answer into an action: one recognised character leaves or picks a front,
 * and everything else falls through to the number reader, so no answer is rejected.
 */
#include "answer.h"

namespace scope {

AnswerAction InterpretAnswer(const char* answer, std::size_t length) {
  if (length == 1) {
    char c = answer[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    switch (c) {
      case 'C': return {AnswerKind::Leave, 0};
      case '/': return {AnswerKind::Front, 1};
      case '\\': return {AnswerKind::Front, 2};
      case 'X': return {AnswerKind::Front, 3};
      default: break;
    }
  }
  return {AnswerKind::Level, NumberFromText(answer, length)};
}

std::int32_t NumberFromText(const char* text, std::size_t length) {
  std::size_t i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < length && text[i] == '-') {
    negative = true;
    ++i;
  } else if (i < length && text[i] == '+') {
    ++i;
  }
  // Unsigned arithmetic wraps modulo 2^32 by definition.
  std::uint32_t value = 0;
  // Reading stops at the first character that is no digit and ignores the rest: "12x" gives 12,
  // "x" gives 0, and 4294967295 wraps to -1.
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace scope
