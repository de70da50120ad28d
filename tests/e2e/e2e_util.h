// Helpers for the Windows-side end-to-end drivers: start a program, find,
// read and dismiss its message boxes from this process, stage clipboard
// contents, and count failures.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {

// Checks inside a scenario: GoogleTest's non-fatal assertions, each with
// a line that says what was checked.
#define E2E_CHECK(cond, what) EXPECT_TRUE(cond) << (what)
#define E2E_EQ(actual, expected, what) EXPECT_EQ(actual, expected) << (what)
#define E2E_LINES(actual, expected, what) \
  EXPECT_EQ(actual, expected) << std::string(what) << e2e::ShowLines(actual)

// A failure found by a helper, reported at the helper's line.
void Fail(const char* file, int line, const std::string& what);
std::string ShowLines(const std::vector<std::string>& lines);

// The text with control bytes escaped, cut in the middle when long.
std::string Show(const std::string& s);

// An export of a loaded library as its pointer type from the contract
// header; null, and a failure naming it, when the library lacks it (a
// foreign library in the tools folder). Check before calling.
void* ExportAddress(HMODULE library, const char* name);
template <typename Proc>
Proc Export(HMODULE library, const char* name) {
  return reinterpret_cast<Proc>(ExportAddress(library, name));
}

// Waits ms milliseconds while handling what is sent to this thread's
// windows: the helper window owns the clipboard, and a program that
// empties it sends that window a message and waits for the answer.
void Pause(DWORD ms);

// A wait of ms milliseconds stretched by E2E_TIME_SCALE (an emulated guest
// runs everything several times slower).
DWORD Ms(DWORD ms);

// Waits until done() holds, handling messages as Pause does; false when it
// still does not after timeoutMs (stretched by E2E_TIME_SCALE).
template <typename Done>
bool WaitUntil(Done done, DWORD timeoutMs = 30000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > Ms(timeoutMs)) return false;
    Pause(10);
  }
  return true;
}

// True under Wine (ntdll exports wine_get_version), where a few things
// differ from Windows; the scenarios expect Windows' behaviour elsewhere.
bool IsWine();

// True where LoadLibraryEx understands LOAD_LIBRARY_SEARCH_* (kernel32
// exports AddDllDirectory): Windows 8 on, Vista/7 with KB2533623, Wine.
bool HasRestrictedLibrarySearch();

// Whether the process has loaded a module whose path contains name.
bool HasModule(HANDLE process, const char* name);

struct Process {
  HANDLE process = nullptr;
  DWORD id = 0;
};

// Calls start (a CreateProcess call) and, when the system fails the start
// itself with ERROR_INTERNAL_ERROR, calls it again, at most three times in
// all. Wine does that now and then on a busy machine: the new process dies in
// its own set-up, before any of the program has run, so it says nothing about
// the program being started.
template <class StartCall>
BOOL StartRetryingInternalError(StartCall start) {
  for (int tries = 1;; ++tries) {
    if (start()) return TRUE;
    if (GetLastError() != ERROR_INTERNAL_ERROR || tries == 3) return FALSE;
    Sleep(200);
  }
}

// Starts exe (a full path) with the given working directory. Every process
// the kit starts is kept track of (and, where the system allows, put in a
// job that ends it when the kit ends), so that none is left running.
Process Start(const std::string& exe, const std::string& args = "",
              const std::string& dir = "");
// Keeps track of a process that the caller started with CREATE_SUSPENDED
// (as Start does), then lets it run; closes pi.hThread.
Process Adopt(const PROCESS_INFORMATION& pi, const std::string& exe);
// Runs a console program to its end with its output collected; returns
// its exit code (-1 when it could not start or did not end in time).
long RunConsole(const std::string& exe, const std::string& args, const std::string& dir,
                std::string* output);
// Waits for the exit; returns the exit code, or -1 after the timeout.
long WaitExit(Process& p, DWORD timeoutMs = 30000);
void Kill(Process& p);
// Ids of the processes the kit started that are still running.
std::vector<DWORD> RunningStartedIds();
// Ends every process the kit started that is still running after waitMs
// (not stretched); returns "name (process N)" of each one it ended.
std::vector<std::string> EndStartedProcesses(DWORD waitMs);

// A top-level window of class #32770 with that title, owned by process pid
// (0: any); null after the timeout.
HWND WaitForBox(const char* title, DWORD pid = 0, DWORD timeoutMs = 30000);
// The message box's text (its static control 0xFFFF).
std::string BoxText(HWND box);
// Presses OK.
void DismissBox(HWND box);
// Reads and dismisses the box; returns its text ("<no box>" if none came).
std::string TakeBox(const char* title, DWORD pid = 0, DWORD timeoutMs = 30000);
// True when no box with that title shows up within the wait.
bool NoBox(const char* title, DWORD pid, DWORD waitMs);
// True when the process ends without showing a box with that title
// (waits for its end, at most 30 s stretched).
bool NoBoxBeforeExit(const char* title, const Process& p);

// A hidden window of this thread, used to own the clipboard.
HWND HelperWindow();
// The first top-level window, in the system's order, whose title begins
// with the application's: the one the tools work (nullptr when none).
HWND FirstApplicationWindow();
// Replaces the clipboard's content with the given (format, bytes) blocks,
// in order.
bool PlaceOnClipboard(const std::vector<std::pair<UINT, std::string>>& blocks);
bool ClearClipboard();
// Formats on the clipboard, in order.
std::vector<UINT> ClipboardFormats();

// Lines of a text file, without their line ends.
std::vector<std::string> ReadLines(const std::string& path);
// A file's bytes ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Text of the ANSI code page as UTF-16.
std::wstring Widen(const std::string& s);

// Makes scratch\<name> afresh and copies files into it: {source path,
// file name in the folder}. Returns the folder.
std::string StageFolder(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& files);

// An environment variable of this process ("" when unset).
std::string Env(const char* name);

// Sets an environment variable of this process (inherited by what it
// starts) for the life of the object; restores the old value afterwards.
struct ScopedEnv {
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  std::string name, old;
  bool had;
};

// Runs `program` (a file of the dist folder) alone in a folder of its own
// while a recording stand-in `fixture` named `library` lies in its working
// directory, then in a folder on PATH: each time the only box must be
// "Error" / "Error Open <library>", and the stand-in is never called.
void CheckPlantedLibraryRefused(const char* program, const char* library, const char* fixture);

// What the recording stand-in libraries logged: each call with its
// arguments, in order. Start() clears the log and points them at it.
struct Recording {
  Recording(const std::string& path);
  std::vector<std::string> Calls() const { return ReadLines(path); }
  std::string path;
  ScopedEnv env;
};

// The substitute oscilloscope application, logging to `log`.
struct Sim {
  Process process;
  std::string log;
  // Log lines after READY: messages received and what was applied.
  std::vector<std::string> Received() const;
  // Only what was applied (APPLIED ...) or pressed by mistake (DECOY ...).
  std::vector<std::string> Applied() const;
};
// Starts the tools' scopesim.exe with the options and a log of its own in
// the scratch folder, and waits until it is ready.
Sim StartSim(const std::string& options);
void StopSim(Sim& sim);

std::string Hex(unsigned v);

// True when another program listens to the debug-string channel: then the
// kit cannot, and the scenarios that read the trace are skipped.
bool OtherDebugListener();
// Starts listening to the debug-string channel in a scenario; skips the
// scenario when another debug-output viewer is listening already.
#define E2E_LISTEN_OR_SKIP()                                                            \
  do {                                                                                  \
    if (!e2e::StartDebugListener()) {                                                   \
      if (e2e::OtherDebugListener())                                                    \
        GTEST_SKIP() << "another debug-output viewer is listening: close it to run this"; \
      E2E_CHECK(false, "listen to the debug-string channel");                           \
    }                                                                                   \
  } while (0)

}  // namespace e2e
