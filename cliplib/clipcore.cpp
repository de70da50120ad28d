#include "clipcore.h"

#include <cstring>

namespace scope {

void ClipAttach(ClipState& s, const ClipPlatform* os) {
  s.os = os;
  s.ClipIsOpen = 0;
  s.ClipFormat = 0;
  s.ClipHandle = 0;
  s.ClipSize = -1;
  s.ClipFormatName[0] = '\0';
}

void ClipDetach(ClipState& s) {
  // Let go of a held clipboard; the capture stays on it.
  if (s.ClipIsOpen == 1) {
    s.os->CloseClipboard();
    s.ClipIsOpen = 0;
  }
}

std::int32_t ClipOpen(ClipState& s, std::int32_t attempts) {
  if (s.ClipIsOpen == 1) return -1;
  s.ClipSize = -1;
  for (std::int32_t attempt = 0; attempt <= attempts; ++attempt) {
    s.os->OpenClipboard(0);  // a failed open shows as an empty enumeration
    s.ClipFormat = static_cast<std::int32_t>(s.os->EnumClipboardFormats(0));
    // Captures come under a registered format in 0xC000..0xCFFF, and only
    // the first format on the clipboard is considered.
    if ((s.ClipFormat & 0xF000) == 0xC000) {
      s.ClipHandle = s.os->GetClipboardData(static_cast<std::uint32_t>(s.ClipFormat));
      s.ClipSize = static_cast<std::int32_t>(s.os->GlobalSize(s.ClipHandle));
      s.ClipIsOpen = 1;
      break;
    }
    s.os->CloseClipboard();
    s.os->Sleep(1);
    if (attempt == attempts) break;  // INT32_MAX attempts must not overflow
  }
  return s.ClipSize;
}

std::int32_t ClipFormatNameCopy(ClipState& s, char* buffer, std::int32_t max) {
  if (s.ClipIsOpen == 1) {
    s.os->GetClipboardFormatNameA(static_cast<std::uint32_t>(s.ClipFormat), s.ClipFormatName,
                                  kClipFormatNameMax);
    s.ClipFormatName[kClipFormatNameMax - 1] = '\0';
  } else {
    s.ClipFormatName[0] = '\0';
    s.ClipFormat = -1;
  }
  // The limit counts down from max and stops only at exactly zero, so a
  // negative max copies the whole name.
  const char* from = s.ClipFormatName;
  std::int32_t left = max;
  while (*from != '\0' && left != 0) {
    *buffer++ = *from++;
    --left;
  }
  *buffer = '\0';
  return s.ClipFormat;
}

std::int32_t ClipRead(ClipState& s, void* buffer, std::int32_t count) {
  if (s.ClipIsOpen != 1) return 0;
  if (count > 0) {
    if (void* data = s.os->GlobalLock(s.ClipHandle)) {
      const std::int32_t n = count < s.ClipSize ? count : s.ClipSize;
      if (n > 0) std::memcpy(buffer, data, static_cast<std::size_t>(n));
      s.os->GlobalUnlock(s.ClipHandle);
    }
  }
  s.os->EmptyClipboard();
  s.os->CloseClipboard();
  s.ClipIsOpen = 0;
  return 0;
}

std::int32_t ClipClose(ClipState& s) {
  if (s.ClipIsOpen == 1) {
    s.os->CloseClipboard();
    s.ClipIsOpen = 0;
  }
  return 0;
}

}  // namespace scope
