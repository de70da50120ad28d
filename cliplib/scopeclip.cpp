// scopeclip.dll: the Win32 clipboard under the library's logic, and the
// four exports. The adapter only forwards; every decision is in clipcore.
#include <windows.h>

#include <type_traits>

#include "clipcore.h"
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
void OsOutputDebugStringA(const char* line) { ::OutputDebugStringA(line); }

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
    .OutputDebugStringA = OsOutputDebugStringA,
};

scope::ClipState g_state;

}  // namespace

// The definitions below must match the contract header exactly.
static_assert(std::is_same_v<decltype(&OpenClipBoard), OpenClipBoardProc>);
static_assert(std::is_same_v<decltype(&ClipBoardFormatName), ClipBoardFormatNameProc>);
static_assert(std::is_same_v<decltype(&ReadClipBoard), ReadClipBoardProc>);
static_assert(std::is_same_v<decltype(&CloseClipBoard), CloseClipBoardProc>);

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) scope::ClipAttach(g_state, &kWin32);
  if (reason == DLL_PROCESS_DETACH) scope::ClipDetach(g_state);
  return TRUE;
}

int WINAPI OpenClipBoard(int attempts) {
  return scope::ClipOpen(g_state, attempts);
}

int WINAPI ClipBoardFormatName(char* buffer, int max) {
  return scope::ClipFormatNameCopy(g_state, buffer, max);
}

int WINAPI ReadClipBoard(void* buffer, int count) {
  return scope::ClipRead(g_state, buffer, count);
}

int WINAPI CloseClipBoard(void) { return scope::ClipClose(g_state); }

}  // extern "C"
