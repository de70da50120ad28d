#include "scenario.h"

#include <psapi.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "e2e_util.h"

namespace e2e {

Folders g_folders;

namespace {

const char kMainTitle[] = "VARNIK digital oscilloscope";

std::string g_stopReason;
std::set<std::string> g_notRun;

// Ctrl+C, Ctrl+Break or the console closing: the console event's number
// plus one, 0 while none came. The running scenario is stopped where it
// is, as for a foreign application, so that the kit still ends what it
// started, removes its copies and says what ran.
volatile LONG g_userStop = 0;
HANDLE g_cleanedUp = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD type) {
  InterlockedExchange(&g_userStop, static_cast<LONG>(type) + 1);
  // After this returns, Windows ends the process for these three: the kit
  // gets a few seconds for its clean-up first.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(g_cleanedUp, 4500);
  return TRUE;
}

const char* UserStopText() {
  return g_userStop == CTRL_BREAK_EVENT + 1 ? "Ctrl+Break"
         : g_userStop == CTRL_C_EVENT + 1   ? "Ctrl+C"
                                            : "the console closing";
}

// One thread that runs scenario bodies one after another, so that the
// helper window it creates lives from one scenario to the next. A worker
// that is given up is marked stale: it ends at its next wait, and what it
// reports afterwards is dropped.
struct Worker {
  HANDLE thread = nullptr, go = nullptr, done = nullptr;
  void (*job)() = nullptr;
  volatile LONG stale = 0;
  CRITICAL_SECTION lock;
  std::vector<::testing::TestPartResult> results;
  ::testing::TestPartResultArray unused;
  char crash[200] = "";
};
Worker* g_worker = nullptr;
DWORD g_workerSlot = TLS_OUT_OF_INDEXES;

// Collects the checks of the worker thread for the main thread, which
// reports them in the scenario's name.
class WorkerReporter : public ::testing::ScopedFakeTestPartResultReporter {
 public:
  explicit WorkerReporter(Worker* w)
      : ScopedFakeTestPartResultReporter(INTERCEPT_ONLY_CURRENT_THREAD, &w->unused), w_(w) {}
  void ReportTestPartResult(const ::testing::TestPartResult& r) override {
    EnterCriticalSection(&w_->lock);
    if (!w_->stale) w_->results.push_back(r);
    LeaveCriticalSection(&w_->lock);
  }

 private:
  Worker* w_;
};

DWORD WINAPI WorkerMain(void* param) {
  Worker* w = static_cast<Worker*>(param);
  TlsSetValue(g_workerSlot, w);
  WorkerReporter reporter(w);
  for (;;) {
    // Between scenarios it answers what is sent to its windows (a program
    // that empties the clipboard waits for the owner's answer).
    while (MsgWaitForMultipleObjects(1, &w->go, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    if (w->stale) return 0;
    w->job();
    if (w->stale) return 0;
    SetEvent(w->done);
  }
}

// A crash on a worker thread (a call through a missing export, say) fails
// the scenario instead of ending the kit: the thread notes what happened
// and ends; the main thread reports it.
LONG CALLBACK OnException(EXCEPTION_POINTERS* e) {
  Worker* w = g_workerSlot == TLS_OUT_OF_INDEXES ? nullptr
                                                 : static_cast<Worker*>(TlsGetValue(g_workerSlot));
  if (w == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  const char* what = nullptr;
  switch (r->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION: {
      // Only null-page accesses: the system probes other addresses on
      // purpose and handles what it finds.
      const ULONG_PTR at = r->NumberParameters >= 2 ? r->ExceptionInformation[1] : 0;
      if (at >= 0x10000 && r->ExceptionAddress != nullptr) return EXCEPTION_CONTINUE_SEARCH;
      what = "access violation";
      break;
    }
    case EXCEPTION_ILLEGAL_INSTRUCTION: what = "illegal instruction"; break;
    case EXCEPTION_PRIV_INSTRUCTION: what = "privileged instruction"; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: what = "division by zero"; break;
    case EXCEPTION_STACK_OVERFLOW: what = "stack overflow"; break;
    default: return EXCEPTION_CONTINUE_SEARCH;
  }
  std::snprintf(w->crash, sizeof w->crash, "%s (exception 0x%08lX) at address %p", what,
                static_cast<unsigned long>(r->ExceptionCode), r->ExceptionAddress);
  ExitThread(1);
}

Worker* CurrentWorker() {
  if (g_worker != nullptr) return g_worker;
  if (g_workerSlot == TLS_OUT_OF_INDEXES) {
    g_workerSlot = TlsAlloc();
    AddVectoredExceptionHandler(1, OnException);
  }
  Worker* w = new Worker;  // lives on when given up: its thread may still use it
  InitializeCriticalSection(&w->lock);
  w->go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  w->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  w->thread = CreateThread(nullptr, 0, WorkerMain, w, 0, nullptr);
  g_worker = w;
  return w;
}

std::vector<::testing::TestPartResult> TakeResults(Worker* w, bool giveUp) {
  EnterCriticalSection(&w->lock);
  if (giveUp) w->stale = 1;
  std::vector<::testing::TestPartResult> out;
  out.swap(w->results);
  LeaveCriticalSection(&w->lock);
  return out;
}

void Report(const std::vector<::testing::TestPartResult>& results) {
  for (const auto& r : results)
    ::testing::internal::AssertHelper(r.type(), r.file_name(), r.line_number(), r.message()) =
        ::testing::Message();
}

// Gives a worker up: it ends at its next wait (the processes it waits for
// are ended first); a thread stuck in a call that never returns is left.
void GiveUp(Worker* w) {
  TakeResults(w, true);
  SetEvent(w->go);
  if (g_worker == w) g_worker = nullptr;
  EndStartedProcesses(0);
  if (WaitForSingleObject(w->thread, Ms(5000)) == WAIT_TIMEOUT)
    std::printf("    (its thread is stuck in a call that does not return; left behind)\n");
}

enum class Outcome { Done, Crashed, PastLimit, Stopped };

Outcome RunOnWorker(Worker* w, void (*body)(), DWORD* pid, HWND* window) {
  w->job = body;
  ResetEvent(w->done);
  SetEvent(w->go);
  const DWORD start = GetTickCount(), limit = ScenarioLimit();
  for (;;) {
    HANDLE waits[2] = {w->done, w->thread};
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, 100);
    if (r == WAIT_OBJECT_0) return Outcome::Done;
    if (r == WAIT_OBJECT_0 + 1) return Outcome::Crashed;
    if (g_userStop != 0) return Outcome::Stopped;
    if ((*window = ForeignOscilloscope(pid)) != nullptr) return Outcome::Stopped;
    if (GetTickCount() - start > limit) return Outcome::PastLimit;
  }
}

std::string StopText(HWND window, DWORD pid) {
  if (window == nullptr) return std::string("stopped by ") + UserStopText();
  char title[128] = "";
  GetWindowTextA(window, title, sizeof title);
  return std::string("a window titled \"") + title + "\" of " + DescribeProcess(pid) +
         " appeared: it belongs to no process of the kit's, so nothing more was sent to any window";
}

class ScenarioTest : public ::testing::Test {
 public:
  ScenarioTest(void (*run)(), void (*prepare)(), bool* prepared)
      : run_(run), prepare_(prepare), prepared_(prepared) {}

  void TestBody() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!g_stopReason.empty()) {
      g_notRun.insert(std::string(info->test_suite_name()) + "." + info->name());
      GTEST_SKIP() << "not run: the run was stopped";
    }
    DWORD pid = 0;
    HWND window = g_userStop != 0 ? nullptr : ForeignOscilloscope(&pid);
    Worker* w = nullptr;
    Outcome outcome = Outcome::Stopped;
    if (window == nullptr && g_userStop == 0) {
      w = CurrentWorker();
      g_body = this;
      outcome = RunOnWorker(w, Body, &pid, &window);
    }
    switch (outcome) {
      case Outcome::Done:
        Report(TakeResults(w, false));
        break;
      case Outcome::Crashed:
        g_worker = nullptr;  // its thread has ended
        Report(TakeResults(w, true));
        ADD_FAILURE() << "the scenario crashed: " << w->crash
                      << " (a tool or library that is not what the scenario expects)";
        break;
      case Outcome::PastLimit:
        Report(TakeResults(w, false));
        ADD_FAILURE() << "the scenario ran past its limit of " << ScenarioLimit() / 1000
                      << " s: stopped there, the processes it started were ended";
        GiveUp(w);
        break;
      case Outcome::Stopped:
        // What the scenario found so far is dropped: it did not finish.
        g_stopReason = StopText(window, pid);
        g_notRun.insert(std::string(info->test_suite_name()) + "." + info->name());
        EndStartedProcesses(0);
        if (w != nullptr) GiveUp(w);
        GTEST_SKIP() << "stopped: " << g_stopReason;
    }
    for (const std::string& left : EndStartedProcesses(Ms(2000)))
      std::printf("    %s was still running after the scenario: ended\n", left.c_str());
  }

 private:
  static void Body() {
    ScenarioTest* self = g_body;
    if (self->prepare_ != nullptr && !*self->prepared_) {
      *self->prepared_ = true;
      self->prepare_();
    }
    self->run_();
  }
  static ScenarioTest* g_body;
  void (*run_)();
  void (*prepare_)();
  bool* prepared_;
};
ScenarioTest* ScenarioTest::g_body = nullptr;

}  // namespace

bool RegisterScenarios(const char* suite, std::vector<Scenario> scenarios, void (*prepare)()) {
  bool* prepared = new bool(false);  // lives as long as the registered tests
  for (const Scenario& s : scenarios) {
    void (*run)() = s.run;
    ::testing::RegisterTest(suite, s.name, nullptr, nullptr, __FILE__, __LINE__,
                            [=]() -> ::testing::Test* {
                              return new ScenarioTest(run, prepare, prepared);
                            });
  }
  return true;
}

std::string Tool(const char* file) {
  const std::string substitute = g_folders.dist + "\\substitute\\" + file;
  if (GetFileAttributesA(substitute.c_str()) != INVALID_FILE_ATTRIBUTES) return substitute;
  return g_folders.dist + "\\" + file;
}

DWORD ScenarioLimit() {
  const int seconds = std::atoi(Env("E2E_SCENARIO_LIMIT").c_str());
  return Ms(seconds > 0 ? static_cast<DWORD>(seconds) * 1000 : 120000);
}

namespace {
struct Search {
  std::vector<DWORD> own;
  HWND found = nullptr;
  DWORD pid = 0;
};
BOOL CALLBACK FindForeign(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  // The kit's own windows belong to its worker thread: asking for their
  // text would send a message to a thread that may not be answering.
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId()) return TRUE;
  char text[128] = "";
  GetWindowTextA(window, text, sizeof text);
  if (std::strncmp(text, kMainTitle, sizeof kMainTitle - 1) != 0) return TRUE;
  for (DWORD own : s->own)
    if (own == pid) return TRUE;
  s->found = window;
  s->pid = pid;
  return FALSE;
}
}  // namespace

HWND ForeignOscilloscope(DWORD* pid) {
  Search s;
  s.own = RunningStartedIds();
  EnumWindows(FindForeign, reinterpret_cast<LPARAM>(&s));
  *pid = s.pid;
  return s.found;
}

std::string DescribeProcess(DWORD pid) {
  std::string out = "process " + std::to_string(pid);
  HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (p != nullptr) {
    char path[MAX_PATH];
    if (GetModuleFileNameExA(p, nullptr, path, MAX_PATH) > 0) out += std::string(" (") + path + ")";
    CloseHandle(p);
  }
  return out;
}

const std::string& StopReason() { return g_stopReason; }
bool StoppedByUser() { return g_userStop != 0; }

void WatchConsoleEvents() {
  g_cleanedUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void CleanedUp() {
  if (g_cleanedUp != nullptr) SetEvent(g_cleanedUp);
}
int NotRunCount() { return static_cast<int>(g_notRun.size()); }
bool WasNotRun(const char* suite, const char* name) {
  return g_notRun.count(std::string(suite) + "." + name) != 0;
}

void StopPoint() {
  if (g_workerSlot == TLS_OUT_OF_INDEXES) return;
  auto* w = static_cast<Worker*>(TlsGetValue(g_workerSlot));
  if (w != nullptr && w->stale) ExitThread(0);
}

}  // namespace e2e
