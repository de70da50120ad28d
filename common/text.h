// Number-to-text routines shared by the viewer and the control library.
// Every routine writes plain single-byte text at `out` and returns the
// position just past what it wrote. No terminating zero is written; no
// locale is consulted, so the output is the same on every build.
#pragma once
#include <cstdint>

namespace scope {

// Longest text any routine below can write (a float of 3.4e38 with 9
// decimals is 1 + 39 + 1 + 9 = 50 characters).
constexpr int kMaxNumberText = 64;

// "-" and decimal digits, no leading zeros, "0" for zero.
char* DecimalText(std::int32_t value, char* out);

// Decimal digits of the value, no leading zeros, "0" for zero.
char* UnsignedText(std::uint64_t value, char* out);

// Upper-case hexadecimal of the value taken as unsigned, no leading zeros.
char* HexText(std::uint64_t value, char* out);

// Base-2 numeral of the value (widened to 32 bits with its sign) brought to
// exactly 8 characters: shorter numerals are padded on the left with "0",
// longer ones keep their first (most significant) 8 digits.
char* BitText8(std::int16_t value, char* out);

// The float widened exactly to double and written in fixed-point with
// `decimals` digits after the point (0 to 9), rounded to nearest with ties
// to even: the digits "%.<decimals>f" gives for it. Infinities and NaNs are
// written "inf"/"nan" with a "-" when the sign bit is set.
char* FixedText(float value, int decimals, char* out);

}  // namespace scope
