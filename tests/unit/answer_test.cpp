/*
 * Runs a table of typed answers through scope::InterpretAnswer and compares the kind and the
 * 32-bit value that come back for each.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/answer.h"

namespace {

using scope::AnswerKind;

TEST(Answer, EveryKindOfAnswer) {
  // A letter or slash counts only as the whole answer, so " C" and "//" are read as numbers and
  // give 0. Numbers take their leading digits and wrap at 32 bits: 4294967297 is 2^32 + 1 and
  // gives 1, and 99999999999 minus 23 times 2^32 leaves 1215752191.
  struct {
    std::string answer;
    AnswerKind kind;
    std::int32_t value;
  } cases[] = {
      {"C", AnswerKind::Leave, 0},
      {"c", AnswerKind::Leave, 0},
      {"/", AnswerKind::Front, 1},
      {"\\", AnswerKind::Front, 2},
      {"X", AnswerKind::Front, 3},
      {"x", AnswerKind::Front, 3},
      {"128", AnswerKind::Level, 128},
      {"", AnswerKind::Level, 0},
      {" C", AnswerKind::Level, 0},
      {"C ", AnswerKind::Level, 0},
      {"cancel", AnswerKind::Level, 0},
      {"//", AnswerKind::Level, 0},
      {"X1", AnswerKind::Level, 0},
      {"300", AnswerKind::Level, 300},
      {"-5", AnswerKind::Level, -5},
      {"  +42abc", AnswerKind::Level, 42},
      {"\t7", AnswerKind::Level, 7},
      {"- 5", AnswerKind::Level, 0},
      {"+-5", AnswerKind::Level, 0},
      {"12 34", AnswerKind::Level, 12},
      {"0x1F", AnswerKind::Level, 0},
      {"2147483647", AnswerKind::Level, 2147483647},
      {"2147483648", AnswerKind::Level, INT32_MIN},
      {"4294967295", AnswerKind::Level, -1},
      {"4294967297", AnswerKind::Level, 1},
      {"99999999999", AnswerKind::Level, 1215752191},
      {"-2147483649", AnswerKind::Level, 2147483647},
      {"1285", AnswerKind::Level, 1285},  // "5" typed after the default "128"
      {"\n5", AnswerKind::Level, 0},      // only blanks and tabs are skipped
      {std::string("7\0" "9", 3), AnswerKind::Level, 7},
      {"\xE7", AnswerKind::Level, 0},     // no letter case beyond a to z
  };
  for (const auto& c : cases) {
    // The length goes along with the pointer, so the case with a zero byte inside passes all three
    // of its bytes.
    const auto action = scope::InterpretAnswer(c.answer.data(), c.answer.size());
    // The casts to int let a failing case print its kinds as numbers.
    EXPECT_EQ(static_cast<int>(action.kind), static_cast<int>(c.kind)) << '"' << c.answer << '"';
    EXPECT_EQ(action.value, c.value) << '"' << c.answer << '"';
  }
}

}  // namespace
