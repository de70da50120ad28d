#include "debug_listener.h"

#include <cstring>

namespace e2e {
namespace {

struct State {
  HANDLE bufferReady = nullptr, dataReady = nullptr, mapping = nullptr, stop = nullptr;
  HANDLE thread = nullptr;
  const char* view = nullptr;
  CRITICAL_SECTION lock;
  bool lockReady = false;
  std::vector<std::string> lines;
};
State g;

DWORD WINAPI Listen(void*) {
  for (;;) {
    SetEvent(g.bufferReady);
    HANDLE waits[2] = {g.dataReady, g.stop};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
    // The buffer holds the writer's process id, then its zero-terminated text.
    const char* text = g.view + sizeof(DWORD);
    std::string line(text, strnlen(text, 4096 - sizeof(DWORD)));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    EnterCriticalSection(&g.lock);
    g.lines.push_back(line);
    LeaveCriticalSection(&g.lock);
  }
}

void Close(HANDLE& h) {
  if (h != nullptr) CloseHandle(h);
  h = nullptr;
}

}  // namespace

bool StartDebugListener(Listener how) {
  StopDebugListener();
  if (!g.lockReady) {
    InitializeCriticalSection(&g.lock);
    g.lockReady = true;
  }
  g.bufferReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
  const bool taken = GetLastError() == ERROR_ALREADY_EXISTS;
  g.dataReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
  g.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                 "DBWIN_BUFFER");
  if (g.mapping != nullptr)
    g.view = static_cast<const char*>(MapViewOfFile(g.mapping, FILE_MAP_READ, 0, 0, 4096));
  if (taken || g.bufferReady == nullptr || g.dataReady == nullptr || g.view == nullptr) {
    StopDebugListener();
    return false;
  }
  if (how == Listener::NeverReading) return true;
  g.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g.thread = CreateThread(nullptr, 0, Listen, nullptr, 0, nullptr);
  return g.thread != nullptr;
}

void StopDebugListener() {
  if (g.thread != nullptr) {
    SetEvent(g.stop);
    WaitForSingleObject(g.thread, 5000);
    Close(g.thread);
  }
  Close(g.stop);
  if (g.view != nullptr) UnmapViewOfFile(g.view);
  g.view = nullptr;
  Close(g.mapping);
  Close(g.dataReady);
  Close(g.bufferReady);
}

std::vector<std::string> TakeDebugLines(const char* prefix) {
  std::vector<std::string> all, out;
  if (!g.lockReady) return out;
  Sleep(50);  // let a line still in the buffer arrive
  EnterCriticalSection(&g.lock);
  all.swap(g.lines);
  LeaveCriticalSection(&g.lock);
  for (auto& line : all)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

namespace {

struct HolderArgs {
  HANDLE release, held;
};

DWORD WINAPI Hold(void* param) {
  auto* args = static_cast<HolderArgs*>(param);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "DBWinMutex");
  const bool got = mutex != nullptr && WaitForSingleObject(mutex, 5000) == WAIT_OBJECT_0;
  HANDLE release = args->release;
  SetEvent(args->held);
  if (got) {
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(mutex);
  }
  if (mutex != nullptr) CloseHandle(mutex);
  return got ? 0 : 1;
}

}  // namespace

ChannelMutexHolder::ChannelMutexHolder() {
  release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  held_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  static HolderArgs args;
  args = {release_, held_};
  thread_ = CreateThread(nullptr, 0, Hold, &args, 0, nullptr);
  if (thread_ == nullptr) return;
  WaitForSingleObject(held_, 10000);
  DWORD code = STILL_ACTIVE;
  GetExitCodeThread(thread_, &code);
  holding_ = code == STILL_ACTIVE;
}

ChannelMutexHolder::~ChannelMutexHolder() {
  SetEvent(release_);
  if (thread_ != nullptr) {
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
  }
  CloseHandle(held_);
  CloseHandle(release_);
}

}  // namespace e2e
