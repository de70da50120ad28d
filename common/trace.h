// One line of the libraries' diagnostic trace, built in a fixed buffer
// without printf or allocation. A line that would outgrow the buffer is cut;
// the text always stays zero-terminated.
#pragma once
#include <cstdint>

namespace scope {

struct TraceLine {
  static constexpr int kCapacity = 400;
  char text[kCapacity];
  int length = 0;

  explicit TraceLine(const char* prefix) {
    text[0] = '\0';
    Add(prefix);
  }
  TraceLine& Add(const char* s);
  // "s", with \r, \n, \t and other bytes below 0x20 (\xNN) escaped.
  TraceLine& Quoted(const char* s);
  TraceLine& Number(std::int32_t value);
  TraceLine& Unsigned(std::uint64_t value);
  TraceLine& Hex(std::uint64_t value);  // 0x and upper-case digits
};

}  // namespace scope
