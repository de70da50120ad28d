// Library binding and message box for the two programs (Win32 only).
#pragma once
#include <windows.h>

#include <cstdint>

namespace scope {

// Loads a library by bare file name from the program's own folder and the
// system folder only. Where the system offers it (Windows 8, and Vista/7
// with update KB2533623), the search is limited to exactly those two;
// elsewhere the current directory is taken out of the standard search
// (SetDllDirectory, Windows XP SP1 on). A library that cannot be loaded is
// reported on the debug-string channel with the system's error text.
HMODULE LoadLibraryByName(const char* fileName);

// Says on the debug-string channel that the library lacks an export.
void TraceMissingExport(HMODULE library, const char* name);

// Looks the export up by name right before the call; a missing export is
// not called, yields 0 and is named on the trace. Proc is the export's
// pointer type from its library's contract header.
template <typename Proc, typename... Args>
std::int32_t CallExport(HMODULE library, const char* name, Args... args) {
  FARPROC proc = GetProcAddress(library, name);
  if (proc == nullptr) {
    TraceMissingExport(library, name);
    return 0;
  }
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(proc))(args...);
}

// Modal box with an OK button and no icon. Owned by the foreground window
// when that is one of this process's; the thread's other visible, enabled
// top-level windows are disabled while it is up.
void ShowMessage(const char* caption, const char* text);

}  // namespace scope
