// Library binding and message box for the two programs (Win32 only).
#pragma once
#include <windows.h>

#include <cstdint>

namespace scope {

// Loads a library by bare file name. The current directory is taken out of
// the search first, so a stray DLL there cannot stand in for ours; the
// program's own folder is still searched first.
HMODULE LoadLibraryByName(const char* fileName);

// Looks the export up by name right before the call; a missing export is
// not called and yields 0. Exports take 32-bit words (or addresses) and
// remove their arguments themselves (WINAPI).
template <typename... Args>
std::int32_t CallExport(HMODULE library, const char* name, Args... args) {
  using Fn = int(WINAPI*)(Args...);
  FARPROC proc = GetProcAddress(library, name);
  if (proc == nullptr) return 0;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc))(args...);
}

// Modal box with an OK button and no icon. Owned by the foreground window
// when that is one of this process's; the thread's other visible, enabled
// top-level windows are disabled while it is up.
void ShowMessage(const char* caption, const char* text);

}  // namespace scope
