// scopeclip.dll: the Win32 clipboard under the library's logic, and the
// four exports. The adapter only forwards; every decision is in clipcore.
#include <windows.h>

#include <type_traits>

#include "clipcore.h"
#include "common/debugchannel.h"
#include "include/scopeclip.h"

namespace {

using scope::Handle;

int OsOpenClipboard(Handle owner) { return ::OpenClipboard(reinterpret_cast<HWND>(owner)); }
std::uint32_t OsEnumClipboardFormats(std::uint32_t f) { return ::EnumClipboardFormats(f); }
Handle OsGetClipboardData(std::uint32_t f) {
  return reinterpret_cast<Handle>(::GetClipboardData(f));
}
std::size_t OsGlobalSize(Handle h) { return ::GlobalSize(reinterpret_cast<HGLOBAL>(h)); }
void* OsGlobalLock(Handle h) { return ::GlobalLock(reinterpret_cast<HGLOBAL>(h)); }
int OsGlobalUnlock(Handle h) { return ::GlobalUnlock(reinterpret_cast<HGLOBAL>(h)); }
int OsGetClipboardFormatNameA(std::uint32_t f, char* name, int capacity) {
  return ::GetClipboardFormatNameA(f, name, capacity);
}
int OsEmptyClipboard() { return ::EmptyClipboard(); }
int OsCloseClipboard() { return ::CloseClipboard(); }
void OsSleep(std::uint32_t ms) { ::Sleep(ms); }
std::uint32_t OsGetCurrentThreadId() { return ::GetCurrentThreadId(); }
// The channel with bounded waits: a listener that does not read never
// holds a call up.
void OsTrace(const char* line) { scope::DebugChannelWrite(line); }

const scope::ClipPlatform kWin32 = {
    .OpenClipboard = OsOpenClipboard,
    .EnumClipboardFormats = OsEnumClipboardFormats,
    .GetClipboardData = OsGetClipboardData,
    .GlobalSize = OsGlobalSize,
    .GlobalLock = OsGlobalLock,
    .GlobalUnlock = OsGlobalUnlock,
    .GetClipboardFormatNameA = OsGetClipboardFormatNameA,
    .EmptyClipboard = OsEmptyClipboard,
    .CloseClipboard = OsCloseClipboard,
    .Sleep = OsSleep,
    .GetCurrentThreadId = OsGetCurrentThreadId,
    .Trace = OsTrace,
};

scope::ClipState g_state;

}  // namespace

// The definitions below must match the contract header exactly.
static_assert(std::is_same_v<decltype(&OpenClipBoard), OpenClipBoardProc>);
static_assert(std::is_same_v<decltype(&ClipBoardFormatName), ClipBoardFormatNameProc>);
static_assert(std::is_same_v<decltype(&ReadClipBoard), ReadClipBoardProc>);
static_assert(std::is_same_v<decltype(&CloseClipBoard), CloseClipBoardProc>);

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) scope::ClipAttach(g_state, &kWin32);
  // FreeLibrary (reserved null) lets go of a held clipboard. At process
  // termination nothing is done: the system releases the clipboard of the
  // ending thread, and DllMain should then do no more than return.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    scope::DebugChannelBeginCall();
    scope::ClipDetach(g_state);
  }
  return TRUE;
}

int WINAPI OpenClipBoard(int attempts) {
  scope::DebugChannelBeginCall();
  return scope::ClipOpen(g_state, attempts);
}

int WINAPI ClipBoardFormatName(char* buffer, int max) {
  scope::DebugChannelBeginCall();
  return scope::ClipFormatNameCopy(g_state, buffer, max);
}

int WINAPI ReadClipBoard(void* buffer, int count) {
  scope::DebugChannelBeginCall();
  return scope::ClipRead(g_state, buffer, count);
}

int WINAPI CloseClipBoard(void) {
  scope::DebugChannelBeginCall();
  return scope::ClipClose(g_state);
}

}  // extern "C"
