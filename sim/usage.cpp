// Shows scopesim's usage text where the person who started it sees it.
// scopesim is a GUI program: Windows gives it no console of its own.
//   1. Handles given to it (a pipe or a file: "scopesim --help > f.txt",
//      or a program that started it with redirected handles): written
//      there, stderr for an error.
//   2. Else the console of the program that started it (a command
//      prompt), attached with AttachConsole, looked up at run time so that
//      scopesim still starts where kernel32 lacks it.
//   3. Else (started from Explorer, a shortcut) a message box.
#include <cstdlib>
#include <cstring>

#include "sim.h"
#include "usage_text.h"

namespace sim {
namespace {

bool WriteAll(HANDLE h, const char* text) {
  const DWORD n = static_cast<DWORD>(std::strlen(text));
  DWORD done = 0;
  return WriteFile(h, text, n, &done, nullptr) && done == n;
}

// A handle that leads somewhere: not null, not invalid, and of a known kind
// (a GUI program started without redirection inherits no usable handles).
bool Usable(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool ToParentConsole(const char* text) {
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
  const bool ok = WriteAll(console, "\r\n") && WriteAll(console, text);
  CloseHandle(console);
  return ok;
}

}  // namespace

void ShowUsage(const char* refused, const char* why) {
  const bool error = refused != nullptr;
  char* text = nullptr;
  if (error) {
    // "scopesim: '<word>' <why>", a blank line, the options.
    const std::size_t n = std::strlen(refused) + std::strlen(why) + std::strlen(kUsage) + 32;
    text = static_cast<char*>(std::malloc(n));
    if (text != nullptr) {
      char* p = text;
      const char* const parts[] = {"scopesim: '", refused, "' ", why, "\r\n\r\n", kUsage};
      for (const char* part : parts) {
        const std::size_t len = std::strlen(part);
        std::memcpy(p, part, len);
        p += len;
      }
      *p = '\0';
    }
  }
  ShowText(text != nullptr ? text : kUsage, error);
  std::free(text);
}

void ShowText(const char* text, bool error) {
  HANDLE given = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (!(Usable(given) && WriteAll(given, text)) && !ToParentConsole(text))
    MessageBoxA(nullptr, text, "scopesim", (error ? MB_ICONERROR : MB_ICONINFORMATION) | MB_OK);
}

}  // namespace sim
