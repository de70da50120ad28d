/*
 * Receives the text that programs on this machine write to the debug-string channel, and adds
 * helpers that disturb that channel or load the processors. StartDebugListener creates the
 * channel's named objects, and for a reading listener also a thread that runs Listen and appends
 * to a shared list. TakeDebugLines empties that list under a lock, after handshaking with the
 * thread through the same events the writers use. Named objects vanish with their last handle, so
 * starting, and probing for a foreign listener, both begin by stopping our own.
 */
#include "debug_listener.h"

#include <cstddef>
#include <cstring>

#include "e2e_util.h"

namespace e2e {
namespace {

// One listener per process. Null handles mean stopped; `thread`, `mutex`, `stop` and `ready` stay
// null for a listener that never reads.
struct State {
  HANDLE bufferReady = nullptr, dataReady = nullptr, mapping = nullptr, stop = nullptr;
  HANDLE thread = nullptr, ready = nullptr, mutex = nullptr;
  const char* view = nullptr;
  CRITICAL_SECTION lock;
  bool lockReady = false;
  std::vector<std::string> lines;
};
State g;

// Offering the buffer comes at the top of the loop, after the previous line has been stored.
// TakeDebugLines relies on that order: a signalled bufferReady means nothing is still being
// copied.
DWORD WINAPI Listen(void*) {
  for (bool first = true;; first = false) {
    SetEvent(g.bufferReady);
    if (first) SetEvent(g.ready);
    HANDLE waits[2] = {g.dataReady, g.stop};
    // The lowest signalled index wins, so a line already announced is stored before a stop request
    // is obeyed.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
    // The buffer holds the writer's process id, then its zero-terminated text.
    const char* text = g.view + sizeof(DWORD);
    // The text may fill the buffer without a terminator, so the search stops after 4096 - 4 = 4092
    // bytes.
    std::string line(text, strnlen(text, 4096 - sizeof(DWORD)));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    EnterCriticalSection(&g.lock);
    g.lines.push_back(line);
    LeaveCriticalSection(&g.lock);
  }
}

// Nulls the caller's handle, which lets StopDebugListener run repeatedly or on a half-finished
// start.
void Close(HANDLE& h) {
  if (h != nullptr) CloseHandle(h);
  h = nullptr;
}

}  // namespace

bool StartDebugListener(Listener how) {
  StopDebugListener();
  // The lock is set up once and outlives a stop, so lines can still be taken afterwards.
  if (!g.lockReady) {
    InitializeCriticalSection(&g.lock);
    g.lockReady = true;
  }
  g.bufferReady = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
  // Must be read before the next system call overwrites the error code. An existing event means
  // that someone else already listens.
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
  // The channel exists but bufferReady is never signalled, so a writer waits for a buffer that is
  // not offered.
  if (how == Listener::NeverReading) return true;
  // Writers take turns through this mutex; holding it, TakeDebugLines knows
  // that no line is half-written.
  g.mutex = CreateMutexA(nullptr, FALSE, "DBWinMutex");
  g.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // An event separate from bufferReady, because waiting on that auto-reset event would use up the
  // offer meant for a writer.
  g.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g.thread = CreateThread(nullptr, 0, Listen, nullptr, 0, nullptr);
  // Listening once the buffer has been offered: a line written right after
  // this returns finds it ready, however busy the machine is.
  return g.thread != nullptr && WaitForSingleObject(g.ready, Ms(30000)) == WAIT_OBJECT_0;
}

void StopDebugListener() {
  // The thread uses the view and the events, so it is told to stop and waited for before they go.
  if (g.thread != nullptr) {
    SetEvent(g.stop);
    WaitForSingleObject(g.thread, 5000);
    Close(g.thread);
  }
  Close(g.stop);
  Close(g.ready);
  Close(g.mutex);
  if (g.view != nullptr) UnmapViewOfFile(g.view);
  g.view = nullptr;
  Close(g.mapping);
  Close(g.dataReady);
  Close(g.bufferReady);
}

std::vector<std::string> TakeDebugLines(const char* prefix) {
  std::vector<std::string> all, out;
  if (!g.lockReady) return out;
  // Every line a writer has finished is stored once the listener offers the
  // buffer again; holding the writers' mutex, no new line comes meanwhile.
  // The bounds only catch a hang.
  if (g.thread != nullptr && g.mutex != nullptr) {
    const DWORD got = WaitForSingleObject(g.mutex, Ms(10000));
    // An abandoned mutex still passes to the waiter, so it has to be released as well.
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
      // The wait consumes the auto-reset signal; setting it again gives the offer back to the next
      // writer.
      if (WaitForSingleObject(g.bufferReady, Ms(10000)) == WAIT_OBJECT_0) SetEvent(g.bufferReady);
      ReleaseMutex(g.mutex);
    }
  }
  EnterCriticalSection(&g.lock);
  all.swap(g.lines);
  LeaveCriticalSection(&g.lock);
  // rfind at position 0 is a starts-with test; an empty prefix keeps every line.
  for (auto& line : all)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

namespace {

struct HolderArgs {
  HANDLE release, held;
};

// A mutex belongs to the thread that took it, so this thread both acquires and releases it. It
// signals `held` even on failure, so the constructor need not sit out its wait.
DWORD WINAPI Hold(void* param) {
  auto* args = static_cast<HolderArgs*>(param);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "DBWinMutex");
  const bool got = mutex != nullptr && WaitForSingleObject(mutex, 5000) == WAIT_OBJECT_0;
  // Copied before `held` is signalled: the static arguments may be refilled by the next holder
  // after that.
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

namespace {

// The handle table's entries (SystemExtendedHandleInformation, 64; there
// since Windows XP): the process that holds each handle and the object it
// names.
struct HandleEntry {
  // Field order and sizes must match what the system writes into the buffer.
  void* object;
  ULONG_PTR process;
  ULONG_PTR handle;
  ULONG access;
  USHORT creatorBackTraceIndex, objectTypeIndex;
  ULONG attributes, reserved;
};
struct HandleTable {
  ULONG_PTR count, reserved;
  HandleEntry entries[1];
};

// Another process that holds a handle to the object `ours` names, or 0 when
// the system does not tell (Wine, and Windows that hides object addresses
// from a program without administrator rights).
DWORD OtherHolder(HANDLE ours) {
  using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto query = ntdll == nullptr ? nullptr
      : reinterpret_cast<Query>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
  if (query == nullptr) return 0;
  std::vector<char> buffer(1 << 20);
  LONG status;
  for (;;) {
    ULONG needed = 0;
    status = query(64, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    // Doubles from 1 MiB and gives up after the attempt with 256 MiB, at most nine queries.
    if (status != static_cast<LONG>(0xC0000004) || buffer.size() >= (256u << 20)) break;
    buffer.resize(buffer.size() * 2);  // the table grew: STATUS_INFO_LENGTH_MISMATCH
  }
  if (status != 0) return 0;
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  // Keeps the loops inside the buffer whatever count is reported. In a 64-bit build the header
  // takes 16 bytes and an entry 40, so 1 MiB fits 26214 entries.
  const std::size_t fits = (buffer.size() - offsetof(HandleTable, entries)) / sizeof(HandleEntry);
  const std::size_t count = table->count < fits ? table->count : fits;
  const ULONG_PTR self = GetCurrentProcessId();
  // The first pass finds our own entry to learn the object's address, the second looks for that
  // address under another process.
  void* object = nullptr;
  for (std::size_t i = 0; i < count && object == nullptr; ++i)
    if (table->entries[i].process == self &&
        table->entries[i].handle == reinterpret_cast<ULONG_PTR>(ours))
      object = table->entries[i].object;
  if (object == nullptr) return 0;
  for (std::size_t i = 0; i < count; ++i)
    if (table->entries[i].object == object && table->entries[i].process != self)
      return static_cast<DWORD>(table->entries[i].process);
  return 0;
}

}  // namespace

std::string AnotherDebugListener() {
  StopDebugListener();
  HANDLE channel = OpenFileMappingA(FILE_MAP_READ, FALSE, "DBWIN_BUFFER");
  if (channel == nullptr) channel = OpenEventA(SYNCHRONIZE, FALSE, "DBWIN_BUFFER_READY");
  if (channel == nullptr) return "";
  // OtherHolder looks this handle up in the system's table, so it must still be open here.
  const DWORD process = OtherHolder(channel);
  CloseHandle(channel);
  if (process == 0) return "another debug-output viewer is listening: close it to run these";
  return "another debug-output viewer, process " + std::to_string(process) +
         ", is listening: close it to run these";
}

namespace {

// The volatile read fetches the flag anew on each turn, so the loop ends once the destructor sets
// it.
DWORD WINAPI Spin(void* param) {
  auto* stop = static_cast<volatile LONG*>(param);
  unsigned long turns = 0;
  while (*stop == 0) ++turns;
  return turns & 1;
}

}  // namespace

BusyProcessors::BusyProcessors() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const int wanted = info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
  for (int i = 0; i < wanted && i < kMax; ++i) {
    HANDLE t = CreateThread(nullptr, 0, Spin, const_cast<LONG*>(&stop_), 0, nullptr);
    // Failed creations leave no gap: with 8 processors and one failure, count_ is 7 and the first
    // 7 slots are filled.
    if (t != nullptr) threads_[count_++] = t;
  }
}

BusyProcessors::~BusyProcessors() {
  // One store stops all the threads; they read stop_ inside this object, so they are waited for
  // before it goes.
  InterlockedExchange(&stop_, 1);
  for (int i = 0; i < count_; ++i) {
    WaitForSingleObject(threads_[i], Ms(30000));
    CloseHandle(threads_[i]);
  }
}

}  // namespace e2e
