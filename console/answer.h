// What an answer typed into the trigger console means. Pure.
#pragma once
#include <cstddef>
#include <cstdint>

namespace scope {

enum class AnswerKind { Leave, Front, Level };

struct AnswerAction {
  AnswerKind kind;
  std::int32_t value;  // the front (1 to 3) or the level; 0 for Leave
};

// "C"/"c" leave; "/", "\", "X"/"x" select fronts 1, 2, 3; anything else,
// the empty answer included, is a level read with NumberFromText.
AnswerAction InterpretAnswer(const char* answer, std::size_t length);

// Leading blanks and tabs, at most one sign, then decimal digits, in 32-bit
// arithmetic that wraps; 0 when no digit follows.
std::int32_t NumberFromText(const char* text, std::size_t length);

}  // namespace scope
