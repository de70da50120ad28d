// scopedrive.dll: the Win32 window functions under the library's logic,
// and the two exports. The adapter only forwards; decisions are in drivecore.
#include <windows.h>

#include <type_traits>

#include "drivecore.h"
#include "common/debugchannel.h"
#include "include/scopedrive.h"

namespace {

using scope::Handle;

HWND W(Handle h) { return reinterpret_cast<HWND>(h); }
Handle H(HWND w) { return reinterpret_cast<Handle>(w); }

struct EnumCall {
  scope::EnumProc proc;
  std::intptr_t value;
  void* context;
};

BOOL CALLBACK EnumTrampoline(HWND window, LPARAM param) {
  auto* call = reinterpret_cast<EnumCall*>(param);
  return call->proc(H(window), call->value, call->context);
}

int OsEnumWindows(scope::EnumProc proc, std::intptr_t value, void* context) {
  EnumCall call{proc, value, context};
  return ::EnumWindows(EnumTrampoline, reinterpret_cast<LPARAM>(&call));
}
int OsGetWindowTextA(Handle w, char* buffer, int capacity) {
  return ::GetWindowTextA(W(w), buffer, capacity);
}
Handle OsFindWindowExA(Handle parent, Handle after, const char* cls, const char* caption) {
  return H(::FindWindowExA(W(parent), W(after), cls, caption));
}
Handle OsFindWindowA(const char* cls, const char* title) { return H(::FindWindowA(cls, title)); }
int OsGetWindowRect(Handle w, scope::Rect* rect) {
  RECT r;
  if (!::GetWindowRect(W(w), &r)) return 0;
  *rect = {r.left, r.top, r.right, r.bottom};
  return 1;
}
int OsSendMessageTimeoutA(Handle w, std::uint32_t message, std::uintptr_t wParam,
                          std::intptr_t lParam, std::uint32_t timeoutMs, std::uint32_t* error) {
  DWORD_PTR result = 0;
  SetLastError(0);
  if (::SendMessageTimeoutA(W(w), message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                            timeoutMs, &result) != 0)
    return 1;
  *error = ::GetLastError();
  return 0;
}
std::uint32_t OsGetTickCount() { return ::GetTickCount(); }

// The channel with bounded waits: a listener that does not read never
// holds a call up.
void OsTrace(const char* line) { scope::DebugChannelWrite(line); }

const scope::WinPlatform kWin32 = {
    .EnumWindows = OsEnumWindows,
    .GetWindowTextA = OsGetWindowTextA,
    .FindWindowExA = OsFindWindowExA,
    .FindWindowA = OsFindWindowA,
    .GetWindowRect = OsGetWindowRect,
    .SendMessageTimeoutA = OsSendMessageTimeoutA,
    .GetTickCount = OsGetTickCount,
    .Trace = OsTrace,
};

scope::DriveState g_state;

}  // namespace

// The definitions below must match the contract header exactly.
static_assert(std::is_same_v<decltype(&SetTriggerFront), SetTriggerFrontProc>);
static_assert(std::is_same_v<decltype(&SetTriggerLevel), SetTriggerLevelProc>);

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) scope::DriveAttach(g_state, &kWin32);
  // At process termination (reserved not null) DllMain only returns.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) scope::DriveDetach(g_state);
  return TRUE;
}

int WINAPI SetTriggerFront(int front) {
  scope::DebugChannelBeginCall();
  return scope::SetTriggerFront(g_state, front);
}

int WINAPI SetTriggerLevel(int level) {
  scope::DebugChannelBeginCall();
  return scope::SetTriggerLevel(g_state, level);
}

}  // extern "C"
