#include "debug_listener.h"

#include <cstring>

namespace e2e {
namespace {

struct Listener {
  HANDLE bufferReady = nullptr, dataReady = nullptr, mapping = nullptr;
  const char* view = nullptr;
  CRITICAL_SECTION lock;
  std::vector<std::string> lines;
};
Listener g_listener;

DWORD WINAPI Listen(void*) {
  Listener& l = g_listener;
  for (;;) {
    SetEvent(l.bufferReady);
    if (WaitForSingleObject(l.dataReady, INFINITE) != WAIT_OBJECT_0) return 0;
    // The buffer holds the writer's process id, then its zero-terminated text.
    const char* text = l.view + sizeof(DWORD);
    std::string line(text, strnlen(text, 4096 - sizeof(DWORD)));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    EnterCriticalSection(&l.lock);
    l.lines.push_back(line);
    LeaveCriticalSection(&l.lock);
  }
}

}  // namespace

bool StartDebugListener() {
  Listener& l = g_listener;
  if (l.view) return true;
  InitializeCriticalSection(&l.lock);
  l.bufferReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
  if (l.bufferReady == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return false;
  l.dataReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
  l.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                 "DBWIN_BUFFER");
  if (l.dataReady == nullptr || l.mapping == nullptr) return false;
  l.view = static_cast<const char*>(MapViewOfFile(l.mapping, FILE_MAP_READ, 0, 0, 4096));
  if (l.view == nullptr) return false;
  HANDLE thread = CreateThread(nullptr, 0, Listen, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

std::vector<std::string> TakeDebugLines(const char* prefix) {
  Listener& l = g_listener;
  std::vector<std::string> all, out;
  if (!l.view) return out;
  Sleep(50);  // let a line still in the buffer arrive
  EnterCriticalSection(&l.lock);
  all.swap(l.lines);
  LeaveCriticalSection(&l.lock);
  for (auto& line : all)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

}  // namespace e2e
