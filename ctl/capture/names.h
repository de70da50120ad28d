// Names and stamps of watch's files (pure).
#pragma once
#include <cstdint>
#include <string>

namespace ctl {

// "capture-000042.bin": six digits at least, more when the number needs.
std::string CaptureFileName(std::uint32_t number, const char* extension);

// The number in a name "capture-<digits>.<anything>" (case ignored), or 0
// for any other name.
std::uint32_t CaptureNumberOf(const std::string& fileName);

// "2024-05-01T12:34:56.789Z".
std::string UtcText(int year, int month, int day, int hour, int minute, int second, int ms);

}  // namespace ctl
