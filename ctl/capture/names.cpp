#include "ctl/capture/names.h"

#include <cstdio>

namespace ctl {

std::string CaptureFileName(std::uint32_t number, const char* extension) {
  std::string digits = std::to_string(number);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return "capture-" + digits + "." + extension;
}

std::uint32_t CaptureNumberOf(const std::string& name) {
  static const char kPrefix[] = "capture-";
  if (name.size() < 9) return 0;
  for (int i = 0; i < 8; ++i) {
    char c = name[static_cast<std::size_t>(i)];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return 0;
  }
  std::uint64_t n = 0;
  std::size_t i = 8;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
    if (n > 0xFFFFFFFEu) return 0;
  }
  if (i == 8 || i >= name.size() || name[i] != '.') return 0;
  return static_cast<std::uint32_t>(n);
}

std::string UtcText(int year, int month, int day, int hour, int minute, int second, int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hour,
                minute, second, ms);
  return text;
}

}  // namespace ctl
