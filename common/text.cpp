#include "text.h"

#include <cstring>

namespace scope {
namespace {

// Writes v as exactly `width` decimal digits, zero-padded on the left.
char* PaddedDecimal(std::uint32_t v, int width, char* out) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

const std::uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                  100000, 1000000, 10000000, 100000000, 1000000000};

// Integer m * 2^shift (m < 2^24, shift <= 104) in decimal. The value can
// reach 2^128, so it is kept as base-1e9 limbs, least significant first.
char* BigIntegerDecimal(std::uint32_t m, int shift, char* out) {
  std::uint32_t limb[6] = {m % 1000000000u, m / 1000000000u, 0, 0, 0, 0};
  int used = limb[1] ? 2 : 1;
  while (shift > 0) {
    const int k = shift > 29 ? 29 : shift;  // limb < 2^30, so limb << 29 < 2^59
    shift -= k;
    std::uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      const std::uint64_t t = (static_cast<std::uint64_t>(limb[i]) << k) + carry;
      limb[i] = static_cast<std::uint32_t>(t % 1000000000u);
      carry = t / 1000000000u;
    }
    while (carry != 0) {
      limb[used++] = static_cast<std::uint32_t>(carry % 1000000000u);
      carry /= 1000000000u;
    }
  }
  out = UnsignedText(limb[used - 1], out);
  for (int i = used - 2; i >= 0; --i) out = PaddedDecimal(limb[i], 9, out);
  return out;
}

}  // namespace

char* UnsignedText(std::uint64_t v, char* out) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = tmp[--n];
  return out;
}

char* DecimalText(std::int32_t value, char* out) {
  // Negate in unsigned arithmetic so that INT32_MIN needs no special case.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  return UnsignedText(magnitude, out);
}

char* HexText(std::uint64_t value, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  char tmp[16];
  int n = 0;
  do {
    tmp[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) *out++ = tmp[--n];
  return out;
}

char* BitText8(std::int16_t value, char* out) {
  const std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  int top = 31;  // index of the highest set bit; the numeral starts there
  while (top > 0 && !(v >> top & 1u)) --top;
  const int digits = top + 1;
  for (int i = 0; i < 8; ++i) {
    const int bit = digits < 8 ? 7 - i : top - i;  // padded: low 8 bits
    out[i] = (bit >= 0 && (v >> bit & 1u)) ? '1' : '0';
  }
  return out + 8;
}

char* FixedText(float value, int decimals, char* out) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t exponent = bits >> 23 & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  if (negative) *out++ = '-';
  if (exponent == 0xFF) {
    std::memcpy(out, fraction ? "nan" : "inf", 3);
    return out + 3;
  }
  // value = m * 2^e exactly.
  const std::uint32_t m = exponent ? (fraction | 0x800000u) : fraction;
  const int e = exponent ? static_cast<int>(exponent) - 150 : -149;

  if (e >= 0) {  // an integer: no fractional digits to round
    out = BigIntegerDecimal(m, e, out);
    if (decimals > 0) {
      *out++ = '.';
      std::memset(out, '0', static_cast<std::size_t>(decimals));
      out += decimals;
    }
    return out;
  }

  // scaled = round(m * 10^d / 2^k). m * 10^d < 2^54, so for k >= 64 the
  // quotient is below one half and rounds to 0.
  const int k = -e;
  const std::uint64_t n = static_cast<std::uint64_t>(m) * kPow10[decimals];
  std::uint64_t scaled = 0;
  if (k < 64) {
    scaled = n >> k;
    const std::uint64_t rest = n - (scaled << k);
    const std::uint64_t half = std::uint64_t{1} << (k - 1);
    if (rest > half || (rest == half && (scaled & 1u))) ++scaled;
  }
  out = UnsignedText(scaled / kPow10[decimals], out);
  if (decimals > 0) {
    *out++ = '.';
    out = PaddedDecimal(static_cast<std::uint32_t>(scaled % kPow10[decimals]), decimals, out);
  }
  return out;
}

}  // namespace scope
