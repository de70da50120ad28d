#include "winbind.h"

#include <cstring>

#include "debugchannel.h"

namespace scope {

namespace {

// From the Windows 8 SDK; declared here so that the build can stay pinned
// to the oldest supported Windows.
constexpr DWORD kSearchApplicationDir = 0x00000200;  // LOAD_LIBRARY_SEARCH_APPLICATION_DIR
constexpr DWORD kSearchSystem32 = 0x00000800;        // LOAD_LIBRARY_SEARCH_SYSTEM32

void TraceLoadFailure(const char* fileName, DWORD error, const char* how) {
  char text[512] = "";
  // The system's texts name the file as %1 ("%1 is not a valid Win32
  // application."); every insert a text may use gets the file name.
  DWORD_PTR inserts[9];
  for (DWORD_PTR& insert : inserts) insert = reinterpret_cast<DWORD_PTR>(fileName);
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, error, 0,
                 text, sizeof text, reinterpret_cast<va_list*>(inserts));
  // Drop the line end the system puts after its text.
  for (std::size_t n = std::strlen(text); n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n');)
    text[--n] = '\0';
  char line[768];
  wsprintfA(line, "%s cannot be loaded (%s): error %lu: %s", fileName, how,
            static_cast<unsigned long>(error), text);
  DebugChannelBeginCall();
  DebugChannelWrite(line);
}

}  // namespace

void TraceMissingExport(HMODULE library, const char* name) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(library, path, sizeof path);
  const char* file = std::strrchr(path, '\\');
  file = file != nullptr ? file + 1 : path;
  char line[MAX_PATH + 128];
  wsprintfA(line, "%s has no export %s: taken as 0", file, name);
  DebugChannelBeginCall();
  DebugChannelWrite(line);
}

HMODULE LoadLibraryByName(const char* fileName) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Present exactly where LoadLibraryExA understands the search flags.
  if (kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr) {
    HMODULE library = LoadLibraryExA(fileName, nullptr, kSearchApplicationDir | kSearchSystem32);
    if (library == nullptr)
      TraceLoadFailure(fileName, GetLastError(), "searched the program's folder and System32");
    return library;
  }
  using SetDllDirectoryProc = BOOL(WINAPI*)(const char*);
  auto setDllDirectory = kernel == nullptr ? nullptr
      : reinterpret_cast<SetDllDirectoryProc>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDllDirectory != nullptr) setDllDirectory("");
  HMODULE library = LoadLibraryA(fileName);
  if (library == nullptr)
    TraceLoadFailure(fileName, GetLastError(), "standard search without the current directory");
  return library;
}

namespace {

struct DisabledWindows {
  HWND except;
  HWND list[64];
  int count;
};

BOOL CALLBACK DisableOne(HWND window, LPARAM param) {
  auto* d = reinterpret_cast<DisabledWindows*>(param);
  if (window != d->except && d->count < 64 && IsWindowVisible(window) &&
      IsWindowEnabled(window)) {
    EnableWindow(window, FALSE);
    d->list[d->count++] = window;
  }
  return TRUE;
}

}  // namespace

void ShowMessage(const char* caption, const char* text) {
  HWND owner = GetForegroundWindow();
  DWORD process = 0;
  if (owner != nullptr) GetWindowThreadProcessId(owner, &process);
  if (process != GetCurrentProcessId()) owner = nullptr;

  DisabledWindows disabled{};
  disabled.except = owner;
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&disabled));
  MessageBoxA(owner, text, caption, MB_OK);
  for (int i = 0; i < disabled.count; ++i) EnableWindow(disabled.list[i], TRUE);
}

}  // namespace scope
