// Shows scopesim's usage text where the person who started it sees it.
// scopesim is a GUI program: Windows gives it no console of its own.
//   1. Handles given to it (a pipe or a file: "scopesim --help > f.txt",
//      or a program that started it with redirected handles): written
//      there, stderr for an error.
//   2. Else the console of the program that started it (a command
//      prompt), attached with AttachConsole, looked up at run time so that
//      scopesim still starts where kernel32 lacks it.
//   3. Else (started from Explorer, a shortcut) a message box.
#include "sim.h"

namespace sim {
namespace {

bool WriteAll(HANDLE h, const std::string& text) {
  DWORD done = 0;
  return WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) && done == text.size();
}

// A handle that leads somewhere: not null, not invalid, and of a known kind
// (a GUI program started without redirection inherits no usable handles).
bool Usable(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool ToParentConsole(const std::string& text) {
  using AttachConsoleProc = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return false;
  const auto attach =
      reinterpret_cast<AttachConsoleProc>(reinterpret_cast<void (*)(void)>(GetProcAddress(kernel, "AttachConsole")));
  if (attach == nullptr || !attach(static_cast<DWORD>(-1))) return false;  // ATTACH_PARENT_PROCESS
  HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  // The prompt has already been printed again (cmd does not wait for a GUI
  // program): begin on a new line.
  const bool ok = WriteAll(console, "\r\n" + text);
  CloseHandle(console);
  return ok;
}

}  // namespace

void ShowUsage(const std::string& text, bool error) {
  HANDLE given = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (Usable(given) && WriteAll(given, text)) return;
  if (ToParentConsole(text)) return;
  MessageBoxA(nullptr, text.c_str(), "scopesim", (error ? MB_ICONERROR : MB_ICONINFORMATION) | MB_OK);
}

}  // namespace sim
