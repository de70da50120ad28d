#include "winbind.h"

namespace scope {

HMODULE LoadLibraryByName(const char* fileName) {
  SetDllDirectoryA("");
  return LoadLibraryA(fileName);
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
