// The clipboard access library's logic: find a capture on the clipboard,
// hold the clipboard while the caller asks about it, copy it out and empty
// the clipboard. All platform work goes through ClipPlatform, so the same
// logic runs over the Win32 clipboard and over a simulated one.
#pragma once
#include <cstddef>
#include <cstdint>

namespace scope {

using Handle = std::uintptr_t;

// The platform operations the library uses, named after the Win32 calls.
struct ClipPlatform {
  int (*OpenClipboard)(Handle owner);
  std::uint32_t (*EnumClipboardFormats)(std::uint32_t format);
  Handle (*GetClipboardData)(std::uint32_t format);
  std::size_t (*GlobalSize)(Handle memory);
  void* (*GlobalLock)(Handle memory);
  int (*GlobalUnlock)(Handle memory);
  int (*GetClipboardFormatNameA)(std::uint32_t format, char* name, int capacity);
  int (*EmptyClipboard)();
  int (*CloseClipboard)();
  void (*Sleep)(std::uint32_t milliseconds);
};

constexpr int kClipFormatNameMax = 100;

// Process-wide state of the library, set up on process attach.
struct ClipState {
  const ClipPlatform* os;
  std::int32_t ClipIsOpen;  // 1 while Holding
  std::int32_t ClipFormat;
  Handle ClipHandle;
  std::int32_t ClipSize;
  char ClipFormatName[kClipFormatNameMax];
};

void ClipAttach(ClipState& s, const ClipPlatform* os);
void ClipDetach(ClipState& s);

std::int32_t ClipOpen(ClipState& s, std::int32_t attempts);
std::int32_t ClipFormatNameCopy(ClipState& s, char* buffer, std::int32_t max);
std::int32_t ClipRead(ClipState& s, void* buffer, std::int32_t count);
std::int32_t ClipClose(ClipState& s);

}  // namespace scope
