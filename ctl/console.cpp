#include "ctl/console.h"

namespace ctl {
namespace {

HANDLE g_interrupt = nullptr;
HANDLE g_each = nullptr;  // auto-reset: set by every event
HANDLE g_finished = nullptr;
volatile LONG g_closing = 0;
volatile LONG g_count = 0;  // events so far

BOOL WINAPI OnControlEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // g_each first: a main thread woken by g_interrupt that resets
      // g_each to wait for the next event never sees this one there.
      InterlockedIncrement(&g_count);
      SetEvent(g_each);
      SetEvent(g_interrupt);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: let the main thread finish the
      // capture it is storing first.
      InterlockedExchange(&g_closing, 1);
      InterlockedIncrement(&g_count);
      SetEvent(g_each);
      SetEvent(g_interrupt);
      WaitForSingleObject(g_finished, 4500);
      return TRUE;
  }
  return FALSE;
}

bool WriteAll(HANDLE h, const char* data, std::size_t n) {
  while (n > 0) {
    const DWORD chunk = n > 0x100000 ? 0x100000 : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    n -= written;
  }
  return true;
}

}  // namespace

bool WriteOut(const char* data, std::size_t n) {
  return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), data, n);
}

void Message(const std::string& text) {
  const std::string line = "scopectl: " + text + "\r\n";
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), line.data(), line.size());
}

std::string ErrorText(DWORD code) {
  char text[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string s = text;
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  std::string out = "error " + std::to_string(code);
  if (!s.empty()) out += ": " + s;
  return out;
}

void InstallInterruptHandler() {
  g_interrupt = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_each = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  g_finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // A process started in a new process group has Ctrl+C switched off;
  // a script that asks for Ctrl+C handling gets it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

HANDLE InterruptEvent() { return g_interrupt; }

HANDLE EachInterruptEvent() { return g_each; }

long InterruptCount() { return InterlockedCompareExchange(&g_count, 0, 0); }

bool Closing() { return InterlockedCompareExchange(&g_closing, 0, 0) != 0; }

bool Interrupted() { return WaitForSingleObject(g_interrupt, 0) == WAIT_OBJECT_0; }

void WorkFinished() {
  if (g_finished != nullptr) SetEvent(g_finished);
}

}  // namespace ctl
