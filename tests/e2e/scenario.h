// The scenarios of the acceptance kit: each driver file registers its
// scenarios as GoogleTest tests <suite>.<name>, which the kit runs against
// its copies of the tools in g_folders.dist.
//
// Each scenario body runs on a worker thread while the kit's main thread
// watches it: a body that runs past its limit, crashes, or is running when
// a foreign oscilloscope application appears is stopped there, the
// processes it started are ended, and the run goes on (or, for a foreign
// application, ends without sending anything more).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

struct Folders {
  std::string dist;      // the kit's copies of the tools (and substitute\scopesim.exe)
  std::string kit;       // the kit's copies of its own programs: itself, the examples
  std::string fixtures;  // the stand-in libraries
  std::string scratch;   // a folder to write into, removed after the run
};
extern Folders g_folders;

struct Scenario {
  const char* name;
  void (*run)();
};

// Registers the scenarios in order; `prepare` runs once, before the first
// of them runs. Returns true (for a namespace-scope initialiser).
bool RegisterScenarios(const char* suite, std::vector<Scenario> scenarios,
                       void (*prepare)() = nullptr);

// A file of the tools folder; scopesim.exe is looked for in the folder
// "substitute" first, as the release lays it out.
std::string Tool(const char* file);

// How long one scenario may run (E2E_SCENARIO_LIMIT seconds, default two
// minutes; stretched by E2E_TIME_SCALE).
DWORD ScenarioLimit();

// A top-level window titled "VARNIK digital oscilloscope..." that belongs
// to no process the kit started; its process id in *pid. Null when none.
HWND ForeignOscilloscope(DWORD* pid);
// "process N (path)" for a window's process.
std::string DescribeProcess(DWORD pid);

// Set once the run was stopped (a foreign oscilloscope application
// appeared, or the user pressed Ctrl+C or Ctrl+Break or closed the
// console): the reason, "" while it goes on.
const std::string& StopReason();
bool StoppedByUser();
// From here on a console event stops the run at the running scenario
// instead of ending the kit at once; CleanedUp() says that the kit has
// ended what it started and removed its copies (a closing console waits
// for that a few seconds).
void WatchConsoleEvents();
void CleanedUp();
// Scenarios that were not run because the run had been stopped.
int NotRunCount();
bool WasNotRun(const char* suite, const char* name);

// Called by every wait of the scenario helpers: a scenario that was given
// up (past its limit, or the run stopped) ends its thread here.
void StopPoint();

}  // namespace e2e
