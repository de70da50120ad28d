// The trace never holds a tool up, whatever listens to the debug-string
// channel, and a listener that reads gets every line however busy the
// machine is: one that never reads, or a writer that holds the channel's
// mutex, costs a call a bounded wait, and the first line that gets through
// afterwards says how many were dropped. Each case runs on an idle machine
// and again while every processor is kept busy. Durations go into the
// report as properties. Another debug-output viewer already listening is
// the machine's business, not the tools': the scenarios are then skipped
// with the reason.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "debug_listener.h"
#include "e2e_util.h"
#include "include/scopeclip.h"
#include "include/scopedrive.h"
#include "scenario.h"
#include "tests/fixtures/worked_example.h"

namespace {

// The tools' libraries, loaded for one scenario: unloaded again so that
// another scenario's FreeLibrary really unloads them.
HMODULE g_drive, g_clip;
struct Libraries {
  Libraries() {
    g_drive = LoadLibraryA(e2e::Tool(SCOPEDRIVE_DLL_NAME).c_str());
    g_clip = LoadLibraryA(e2e::Tool(SCOPECLIP_DLL_NAME).c_str());
    E2E_CHECK(g_drive != nullptr && g_clip != nullptr, "load the libraries");
  }
  ~Libraries() {
    if (g_drive) FreeLibrary(g_drive);
    if (g_clip) FreeLibrary(g_clip);
  }
};

// Only the channel is skipped for: another viewer holds it.
#define SKIP_WHEN_ANOTHER_LISTENER()                               \
  do {                                                             \
    const std::string other = e2e::AnotherDebugListener();         \
    if (!other.empty()) GTEST_SKIP() << other;                     \
  } while (0)

// Stops this scenario's listener when it ends, so that no later scenario
// takes it for another program's.
struct ListenerGuard {
  ~ListenerGuard() { e2e::StopDebugListener(); }
};

// A call that waited for the channel as OutputDebugString does (10 s a
// line) would take far longer than this ceiling, which only catches a
// hang: a call spends at most 100 ms on the channel.
DWORD CallLimit() { return e2e::Ms(250); }
DWORD ProgramLimit() { return e2e::Ms(5000); }  // from its start to its box

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// What the machine needs right now for a call's own work, measured just
// before each try: on an emulated or overloaded machine the tools' own
// messages or a program's start take seconds, which says nothing about
// the channel. Each bound is the ceiling plus twice that.
struct TitleSearch {
  DWORD pid;
  HWND found;
};
BOOL CALLBACK ReadTitle(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<TitleSearch*>(p);
  char title[64];
  GetWindowTextA(w, title, sizeof title);  // a message to another process, as the tools send
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == s->pid && s->found == nullptr && std::strncmp(title, "VARNIK", 6) == 0) s->found = w;
  return TRUE;
}
// A window search as the tools make it and ten round trips to scopesim.
double MessageCost(const e2e::Sim& sim) {
  const double start = Now();
  TitleSearch search{sim.process.id, nullptr};
  EnumWindows(ReadTitle, reinterpret_cast<LPARAM>(&search));
  for (int i = 0; i < 10 && search.found != nullptr; ++i) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(search.found, WM_NULL, 0, 0, SMTO_NORMAL, e2e::Ms(10000), &ignored);
  }
  return Now() - start;
}
// A program of the kit's started until it has ended.
double StartCost() {
  const double start = Now();
  e2e::Process p = e2e::Start(e2e::g_folders.kit + "\\selftest.exe", "--hold-clipboard-and-exit none.dll",
                              e2e::g_folders.scratch);
  e2e::WaitExit(p);
  return Now() - start;
}

// Runs fn, records how long it took under `label`, checks the bound: the
// limit plus twice what `cost` measures just before. A busy machine can
// only make a call look slower than what the tool itself spends (the
// scheduler adds time, never takes it away), so the bound is checked
// against up to three tries: a tool that really waits fails every try, a
// busy machine seldom spoils three. Returns how many times fn ran.
template <typename Cost, typename Fn>
int Timed(const std::string& label, DWORD limit, Cost cost, Fn fn) {
  std::string tries;
  double quickest = 0;
  for (int attempt = 1;; ++attempt) {
    const double bound = limit + 2 * cost();
    const double start = Now();
    fn();
    const double ms = Now() - start;
    std::printf("    %s: %.1f ms (bound %.0f ms)\n", label.c_str(), ms, bound);
    quickest = attempt == 1 ? ms : std::min(quickest, ms);
    tries += (tries.empty() ? "" : ", ") + std::to_string(static_cast<int>(ms)) + " (bound " +
             std::to_string(static_cast<int>(bound)) + ")";
    if (ms < bound || attempt == 3) {
      ::testing::Test::RecordProperty(label + "_ms", static_cast<int>(quickest + 0.5));
      E2E_CHECK(ms < bound, label + " took " + tries + " ms in three tries");
      return attempt;
    }
    std::printf("    (over its bound: once more, the machine may be busy)\n");
  }
}

// Consecutive equal lines as one: a try that was repeated applied the
// same setting again.
std::vector<std::string> WithoutRepeats(std::vector<std::string> lines) {
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

// A level and a front set in scopesim, and the viewer taking a capture:
// each bounded, each with its result.
void ToolsRunPromptly(const std::string& listener) {
  e2e::Sim sim = e2e::StartSim("--front /");
  auto messages = [&] { return MessageCost(sim); };
  Timed(listener + "_SetTriggerLevel_77", CallLimit(), messages, [] {
    E2E_EQ(e2e::Export<SetTriggerLevelProc>(g_drive, SCOPEDRIVE_SETTRIGGERLEVEL_NAME)(77), 1,
           "SetTriggerLevel(77)");
  });
  Timed(listener + "_SetTriggerFront_2", CallLimit(), messages, [] {
    E2E_EQ(e2e::Export<SetTriggerFrontProc>(g_drive, SCOPEDRIVE_SETTRIGGERFRONT_NAME)(2), 1,
           "SetTriggerFront(2)");
  });
  E2E_LINES(WithoutRepeats(sim.Applied()),
            (std::vector<std::string>{"APPLIED level 77", "APPLIED front \\"}), "what scopesim applied");
  e2e::StopSim(sim);

  const UINT format = RegisterClipboardFormatA("VARNIK Capture Record");
  const std::string record(reinterpret_cast<const char*>(fixture::kWorkedExample), 40);
  Timed(listener + "_viewer_until_its_box", ProgramLimit(), StartCost, [&] {
    E2E_CHECK(e2e::PlaceOnClipboard({{format, record}}), "stage capture");
    e2e::Process p = e2e::Start(e2e::Tool("scopeview.exe"), "", e2e::g_folders.scratch);
    const std::string shown = e2e::TakeBox("Clip Board Data", p.id);
    E2E_CHECK(shown.find("BufLen=40. ") != std::string::npos, "the report: " + e2e::Show(shown));
    E2E_EQ(e2e::WaitExit(p, 5000), 0L, "viewer exit code");
  });
  E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, "clipboard left empty");
}

// The first line delivered after lines were dropped says how many.
void NextLineCountsTheDropped() {
  E2E_CHECK(e2e::StartDebugListener(), "listen again");
  e2e::TakeDebugLines("");
  e2e::Export<SetTriggerLevelProc>(g_drive, SCOPEDRIVE_SETTRIGGERLEVEL_NAME)(5);
  const auto lines = e2e::TakeDebugLines("scopedrive: ");
  E2E_CHECK(!lines.empty() && lines.front().find(" earlier lines dropped)") != std::string::npos,
            "the first line counts the dropped ones:" + e2e::ShowLines(lines));
}

// Each case twice: on an idle machine, then with every processor kept busy
// by spinning threads; `run` gets the label for its figures.
template <typename Fn>
void IdleAndLoaded(const std::string& label, Fn run) {
  for (bool loaded : {false, true}) {
    std::unique_ptr<e2e::BusyProcessors> busy;
    if (loaded) {
      busy = std::make_unique<e2e::BusyProcessors>();
      std::printf("    (%d busy threads)\n", busy->count());
    }
    run(label + (loaded ? "_loaded" : ""));
  }
}

void AReadingListenerGetsEveryLine() {
  SKIP_WHEN_ANOTHER_LISTENER();
  ListenerGuard guard;
  Libraries libraries;
  if (!g_drive || !g_clip) return;
  IdleAndLoaded("reading", [](const std::string& label) {
    E2E_CHECK(e2e::StartDebugListener(), "listen to the debug-string channel");
    ToolsRunPromptly(label);
    e2e::TakeDebugLines("");
    // A burst of lines: ReadClipBoard while not holding says so each time.
    // Under load, more of them: each is one more chance for the scheduler
    // to keep the listener waiting. A listener kept from running for longer
    // than a call's budget loses a line by design (the next line counts
    // it), so a burst with a gap is tried again, up to three times: a
    // writer that gives up on a reading listener too soon loses lines in
    // every try under load.
    const std::size_t count = label.find("_loaded") != std::string::npos ? 200 : 20;
    auto read = e2e::Export<ReadClipBoardProc>(g_clip, SCOPECLIP_READCLIPBOARD_NAME);
    const std::string expected = "scopeclip: read asked for while not holding a capture: nothing read";
    char buffer[4];
    for (int attempt = 1;; ++attempt) {
      double slowest = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const double start = Now();
        read(buffer, 4);
        slowest = std::max(slowest, Now() - start);
      }
      std::printf("    %s_burst_slowest_call: %.1f ms\n", label.c_str(), slowest);
      const auto lines = e2e::TakeDebugLines("scopeclip: ");
      const bool whole = lines.size() == count &&
                         std::all_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == expected; });
      if (whole || attempt == 3) {
        ::testing::Test::RecordProperty(label + "_burst_slowest_call_ms", static_cast<int>(slowest + 0.5));
        ::testing::Test::RecordProperty(label + "_burst_tries", attempt);
        E2E_EQ(lines.size(), count, label + ": every line of the burst:" + e2e::ShowLines(lines));
        for (const auto& l : lines) E2E_EQ(l, expected, label + ": line of the burst");
        break;
      }
      std::printf("    (%zu of %zu lines came through: once more, the machine may be busy)\n",
                  lines.size(), count);
      // A gap at the burst's end is counted on the next line: that line
      // goes out here, not in the next try.
      read(buffer, 4);
      e2e::TakeDebugLines("");
    }
  });
}

void AListenerThatNeverReadsHoldsNothingUp() {
  SKIP_WHEN_ANOTHER_LISTENER();
  ListenerGuard guard;
  Libraries libraries;
  if (!g_drive || !g_clip) return;
  IdleAndLoaded("never_reading", [](const std::string& label) {
    E2E_CHECK(e2e::StartDebugListener(e2e::Listener::NeverReading), "a frozen listener");
    ToolsRunPromptly(label);
    NextLineCountsTheDropped();
  });
}

void AHeldChannelMutexHoldsNothingUp() {
  SKIP_WHEN_ANOTHER_LISTENER();
  ListenerGuard guard;
  Libraries libraries;
  if (!g_drive || !g_clip) return;
  IdleAndLoaded("mutex_held", [](const std::string& label) {
    E2E_CHECK(e2e::StartDebugListener(), "listen to the debug-string channel");
    {
      e2e::ChannelMutexHolder holder;
      E2E_CHECK(holder.holding(), "hold DBWinMutex");
      ToolsRunPromptly(label);
    }
    NextLineCountsTheDropped();
  });
}

// A program names the export its library lacks: the call is taken as 0.
void AMissingExportIsNamed() {
  SKIP_WHEN_ANOTHER_LISTENER();
  ListenerGuard guard;
  E2E_CHECK(e2e::StartDebugListener(), "listen to the debug-string channel");
  const std::string folder = e2e::StageFolder(
      "trace-partial", {{e2e::Tool("scopeview.exe"), "scopeview.exe"},
                        {e2e::g_folders.fixtures + "\\partialclip.dll", SCOPECLIP_DLL_NAME}});
  e2e::TakeDebugLines("");
  e2e::Process p = e2e::Start(folder + "\\scopeview.exe", "", folder);
  e2e::TakeBox("Clip Board Data", p.id);
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  E2E_LINES(e2e::TakeDebugLines("scopeclip.dll has no export"),
            std::vector<std::string>{"scopeclip.dll has no export ClipBoardFormatName: taken as 0"},
            "the trace names the missing export");
}

// A library that is no library (a damaged file, or one for the other
// architecture): the system's text names the file instead of "%1".
void ABrokenLibraryIsNamed() {
  SKIP_WHEN_ANOTHER_LISTENER();
  ListenerGuard guard;
  E2E_CHECK(e2e::StartDebugListener(), "listen to the debug-string channel");
  const std::string folder =
      e2e::StageFolder("trace-broken", {{e2e::Tool("scopeview.exe"), "scopeview.exe"}});
  HANDLE f = CreateFileA((folder + "\\" SCOPECLIP_DLL_NAME).c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(f, "MZ this is no library", 21, &n, nullptr);
  CloseHandle(f);
  e2e::TakeDebugLines("");
  e2e::Process p = e2e::Start(folder + "\\scopeview.exe", "", folder);
  E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Error Open scopeclip.dll"), "error box");
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  const auto lines = e2e::TakeDebugLines("scopeclip.dll cannot be loaded (");
  E2E_EQ(lines.size(), std::size_t{1}, "one line:" + e2e::ShowLines(lines));
  for (const auto& l : lines)
    E2E_CHECK(l.find("%1") == std::string::npos, "no unfilled insert: " + l);
}

const bool registered = e2e::RegisterScenarios(
    "Trace",
    {
        {"AReadingListenerGetsEveryLine", AReadingListenerGetsEveryLine},
        {"AListenerThatNeverReadsHoldsNothingUp", AListenerThatNeverReadsHoldsNothingUp},
        {"AHeldChannelMutexHoldsNothingUp", AHeldChannelMutexHoldsNothingUp},
        {"AMissingExportIsNamed", AMissingExportIsNamed},
        {"ABrokenLibraryIsNamed", ABrokenLibraryIsNamed},
    },
    [] {
      // The first start of a program in a new session is slow under Wine:
      // out of the way before anything is timed.
      e2e::Process p = e2e::Start(e2e::Tool("scopeview.exe"), "", e2e::g_folders.scratch);
      e2e::TakeBox("Clip Board Data", p.id);
      e2e::WaitExit(p);
    });

}  // namespace
