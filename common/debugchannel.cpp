#include "debugchannel.h"

#include <windows.h>

#include <cstring>

#include "text.h"

namespace scope {
namespace {

// The layout of the shared buffer: the writer's process id, then its
// zero-terminated text.
constexpr DWORD kBufferSize = 4096;
constexpr DWORD kTextMax = kBufferSize - sizeof(DWORD) - 1;

// Process-wide: the libraries serve one caller at a time.
double g_budgetMs = kCallWaitMs;
unsigned long g_dropped = 0;
// Whether the last line that found a listener was taken in time. A new
// process starts out trusting the listener: one that reads must not lose
// its first line to a busy machine.
bool g_keepsUp = true;
// When nobody listened, and since when (GetTickCount): looking for the
// buffer is a call into the system each time, tens of microseconds under
// Wine, so an absent listener is looked for again only after a while.
bool g_quiet = false;
DWORD g_quietSince = 0;

LONGLONG g_ticksPerSecond = 0;  // set on first use (no guarded static)

double NowMs() {
  if (g_ticksPerSecond == 0) {
    LARGE_INTEGER f;
    g_ticksPerSecond = QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 1000;
  }
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(g_ticksPerSecond);
}

// Waits for an object for at most what is left of the line's time and of
// the call's budget; counts the time spent against both.
bool WaitBounded(HANDLE object, double& lineLeftMs) {
  const double allowed = lineLeftMs < g_budgetMs ? lineLeftMs : g_budgetMs;
  const DWORD timeout = allowed > 0 ? static_cast<DWORD>(allowed) : 0;
  const double start = NowMs();
  const DWORD result = WaitForSingleObject(object, timeout);
  double spent = NowMs() - start;
  if (result == WAIT_TIMEOUT && spent < timeout) spent = timeout;
  lineLeftMs -= spent;
  g_budgetMs -= spent;
  if (g_budgetMs < 0) g_budgetMs = 0;
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

// Copies the line, and a count of dropped lines, into the shared buffer.
void Fill(char* view, const char* line) {
  const DWORD pid = GetCurrentProcessId();
  std::memcpy(view, &pid, sizeof pid);
  char* text = view + sizeof pid;
  std::size_t n = std::strlen(line);
  if (n > kTextMax) n = kTextMax;
  std::memcpy(text, line, n);
  if (g_dropped > 0) {
    char note[64] = " (";
    char* end = UnsignedText(g_dropped, note + 2);
    const char tail[] = " earlier lines dropped)";
    std::memcpy(end, tail, sizeof tail);
    const std::size_t m = std::strlen(note);
    if (n + m <= kTextMax) {
      std::memcpy(text + n, note, m);
      n += m;
    }
  }
  text[n] = '\0';
}

}  // namespace

void DebugChannelBeginCall() { g_budgetMs = kCallWaitMs; }

void DebugChannelWrite(const char* line) {
  if (IsDebuggerPresent()) {
    OutputDebugStringA(line);
    return;
  }
  if (g_quiet && GetTickCount() - g_quietSince < kQuietRecheckMs) return;
  // No buffer: nobody listens, and nothing is waited for or counted.
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, "DBWIN_BUFFER");
  g_quiet = mapping == nullptr;
  if (g_quiet) {
    // A listener that starts later is a new one, and trusted again.
    g_keepsUp = true;
    g_quietSince = GetTickCount();
    return;
  }
  bool delivered = false;
  char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kBufferSize));
  HANDLE bufferReady = OpenEventA(SYNCHRONIZE, FALSE, "DBWIN_BUFFER_READY");
  HANDLE dataReady = OpenEventA(EVENT_MODIFY_STATE, FALSE, "DBWIN_DATA_READY");
  // Writers take turns through the mutex; whoever listens may have made it.
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "DBWinMutex");
  if (mutex == nullptr) mutex = CreateMutexA(nullptr, FALSE, "DBWinMutex");
  if (view != nullptr && bufferReady != nullptr && dataReady != nullptr && mutex != nullptr) {
    double lineLeftMs = g_keepsUp ? kCallWaitMs : kMissedLineWaitMs;
    if (WaitBounded(mutex, lineLeftMs)) {
      if (WaitBounded(bufferReady, lineLeftMs)) {
        Fill(view, line);
        SetEvent(dataReady);
        delivered = true;
      }
      ReleaseMutex(mutex);
    }
  }
  if (delivered) g_dropped = 0;
  else ++g_dropped;
  g_keepsUp = delivered;
  if (mutex != nullptr) CloseHandle(mutex);
  if (dataReady != nullptr) CloseHandle(dataReady);
  if (bufferReady != nullptr) CloseHandle(bufferReady);
  if (view != nullptr) UnmapViewOfFile(view);
  CloseHandle(mapping);
}

}  // namespace scope
