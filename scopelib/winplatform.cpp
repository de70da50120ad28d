// The Win32 window functions under the drive core: each forwards to the
// system and decides nothing. Shared by scopedrive.dll and scopectl.exe.
#include "winplatform.h"

#include <windows.h>

#include "common/debugchannel.h"

namespace scope {
namespace {

HWND W(Handle h) { return reinterpret_cast<HWND>(h); }
Handle H(HWND w) { return reinterpret_cast<Handle>(w); }

// Carries the callback and its two arguments through the single LPARAM that EnumWindows passes on.
struct EnumCall {
  EnumProc proc;
  std::intptr_t value;
  void* context;
};

// The callback's own result goes back to EnumWindows, which stops at the first zero.
BOOL CALLBACK EnumTrampoline(HWND window, LPARAM param) {
  auto* call = reinterpret_cast<EnumCall*>(param);
  return call->proc(H(window), call->value, call->context);
}

int OsEnumWindows(EnumProc proc, std::intptr_t value, void* context) {
  // Can live on the stack: EnumWindows returns only after its last callback.
  EnumCall call{proc, value, context};
  // Zero means that the callback stopped the enumeration or that the call failed.
  return ::EnumWindows(EnumTrampoline, reinterpret_cast<LPARAM>(&call));
}
int OsGetWindowTextA(Handle w, char* buffer, int capacity) {
  return ::GetWindowTextA(W(w), buffer, capacity);
}
Handle OsFindWindowExA(Handle parent, Handle after, const char* cls, const char* caption) {
  return H(::FindWindowExA(W(parent), W(after), cls, caption));
}
Handle OsFindWindowA(const char* cls, const char* title) { return H(::FindWindowA(cls, title)); }
int OsGetWindowRect(Handle w, Rect* rect) {
  RECT r;
  // On failure *rect keeps its old contents.
  if (!::GetWindowRect(W(w), &r)) return 0;
  *rect = {r.left, r.top, r.right, r.bottom};
  return 1;
}
int OsSendMessageTimeoutA(Handle w, std::uint32_t message, std::uintptr_t wParam,
                          std::intptr_t lParam, std::uint32_t timeoutMs, std::uint32_t* error) {
  DWORD_PTR result = 0;
  // Cleared first, since a timeout may set no error: *error is then 0, not a stale code.
  SetLastError(0);
  // A receiver taken to be hung ends the wait before timeoutMs. Its answer in result is dropped,
  // and *error is written only on failure.
  if (::SendMessageTimeoutA(W(w), message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                            timeoutMs, &result) != 0)
    return 1;
  *error = ::GetLastError();
  return 0;
}
// Wraps after about 49.7 days; unsigned subtraction still works: 0x10 - 0xFFFFFFF0 gives 32 ms.
std::uint32_t OsGetTickCount() { return ::GetTickCount(); }

// The channel with bounded waits: a listener that does not read never
// holds a call up.
void OsTrace(const char* line) { DebugChannelWrite(line); }

}  // namespace

// Designated initializers must keep the order of WinPlatform's members.
const WinPlatform kWin32WinPlatform = {
    .EnumWindows = OsEnumWindows,
    .GetWindowTextA = OsGetWindowTextA,
    .FindWindowExA = OsFindWindowExA,
    .FindWindowA = OsFindWindowA,
    .GetWindowRect = OsGetWindowRect,
    .SendMessageTimeoutA = OsSendMessageTimeoutA,
    .GetTickCount = OsGetTickCount,
    .Trace = OsTrace,
};

}  // namespace scope
