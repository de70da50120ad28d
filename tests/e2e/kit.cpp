// selftest.exe, the acceptance kit: runs every end-to-end scenario against
// copies of the tools in the folder above its own (or the folder given),
// made in a temporary folder that it removes afterwards. Prints one line
// per scenario as it ends and last "N passed, M failed, K skipped"; writes
// a JUnit XML report beside itself when scenarios ran.
//   selftest.exe [scenario filter] [folder of tools] [--gtest_... options]
// Exit code: 0 no scenario failed; 1 a scenario failed (or none matched);
// 2 it did not run or was stopped (an oscilloscope application is open or
// appeared, another kit runs, tools missing).
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "debug_listener.h"
#include "e2e_util.h"
#include "generated/buildversion.h"
#include "include/scopeclip.h"
#include "scenario.h"

// GetTickCount64 (Vista on) is imported by the static thread library; the
// kit starts on Windows XP too: the import is served here, with the system's
// function where it has one and a wrapping count of GetTickCount elsewhere.
extern "C" {
// No function-local static: its guard would take the thread library's
// lock, which may ask for the time again.
static ULONGLONG WINAPI KitGetTickCount64() {
  using Proc = ULONGLONG(WINAPI*)();
  static Proc system = nullptr;
  static volatile LONG looked = 0;
  if (!looked) {
    system = reinterpret_cast<Proc>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount64")));
    InterlockedExchange(&looked, 1);
  }
  return system != nullptr ? system() : GetTickCount();
}
#ifdef _WIN64
void* kit_imp_GetTickCount64 __asm__("__imp_GetTickCount64") = reinterpret_cast<void*>(KitGetTickCount64);
#else
void* kit_imp_GetTickCount64 __asm__("__imp__GetTickCount64@0") = reinterpret_cast<void*>(KitGetTickCount64);
#endif
}

namespace {

const wchar_t kMutexName[] = L"Local\\scopetools-selftest";
const wchar_t kOwnerName[] = L"Local\\scopetools-selftest-process";

std::string Narrow(const std::wstring& w, UINT codePage, bool* lossless = nullptr) {
  if (w.empty()) {
    if (lossless) *lossless = true;
    return std::string();
  }
  BOOL usedDefault = FALSE;
  const bool acp = codePage == CP_ACP;
  const int n = WideCharToMultiByte(codePage, acp ? WC_NO_BEST_FIT_CHARS : 0, w.c_str(),
                                    static_cast<int>(w.size()), nullptr, 0, nullptr,
                                    acp ? &usedDefault : nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, acp ? WC_NO_BEST_FIT_CHARS : 0, w.c_str(),
                      static_cast<int>(w.size()), &out[0], n, nullptr, acp ? &usedDefault : nullptr);
  if (lossless) *lossless = n > 0 && !usedDefault;
  return out;
}

// A path as the ANSI functions take it: itself when this Windows' ANSI
// code page holds its name, else its short (8.3) form when that does;
// "" when neither (short names switched off on the volume).
std::string AnsiPath(const std::wstring& path) {
  bool lossless = false;
  std::string out = Narrow(path, CP_ACP, &lossless);
  if (lossless) return out;
  wchar_t shortPath[MAX_PATH];
  const DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  out = Narrow(std::wstring(shortPath, n), CP_ACP, &lossless);
  return lossless ? out : std::string();
}

// Text with a path in it, as the console shows it (any name), else in the
// ANSI code page (a redirected output).
void Print(const std::wstring& text) {
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    const std::string bytes = Narrow(text, CP_ACP);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
  }
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[32768];
  const DWORD n = GetFullPathNameW(path.c_str(), 32768, full, nullptr);
  std::wstring out = n > 0 && n < 32768 ? std::wstring(full, n) : path;
  while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
  return out;
}

std::wstring Folder(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SystemName() {
  if (HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
    using WineVersion = const char*(CDECL*)();
    if (auto wine = reinterpret_cast<WineVersion>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))))
      return std::string("Wine ") + wine();
    // GetVersionEx reports what the manifest allows; RtlGetVersion the truth.
    using RtlGetVersionProc = LONG(WINAPI*)(OSVERSIONINFOA*);
    if (auto get = reinterpret_cast<RtlGetVersionProc>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))) {
      OSVERSIONINFOA v{};
      v.dwOSVersionInfoSize = sizeof v;
      if (get(&v) == 0)
        return "Windows " + std::to_string(v.dwMajorVersion) + "." +
               std::to_string(v.dwMinorVersion) + "." + std::to_string(v.dwBuildNumber) +
               (v.szCSDVersion[0] ? std::string(" ") + v.szCSDVersion : std::string());
    }
  }
  return "Windows";
}

// Removes a folder and everything in it.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
      else {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  RemoveDirectoryA(folder.c_str());
}

// Unloads the libraries this process loaded from the folder (scenarios
// keep the copies of the tools' libraries loaded, and a scenario that was
// given up could not unload its own): a loaded file cannot be deleted.
void UnloadFrom(const std::string& folder) {
  HMODULE modules[512];
  DWORD needed = 0;
  if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed)) return;
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 512; ++i) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(modules[i], path, MAX_PATH);
    if (n <= folder.size() || _strnicmp(path, folder.c_str(), folder.size()) != 0) continue;
    for (int times = 0; times < 1000 && FreeLibrary(modules[i]); ++times) {
    }
  }
}

// Copies the files into folder `to` (made here); on failure says which.
bool CopyInto(const std::vector<std::wstring>& files, const std::string& to, std::wstring* error) {
  CreateDirectoryA(to.c_str(), nullptr);
  for (const std::wstring& from : files) {
    const std::wstring target = e2e::Widen(to) + L"\\" + from.substr(from.find_last_of(L'\\') + 1);
    if (!CopyFileW(from.c_str(), target.c_str(), FALSE)) {
      *error = L"cannot copy " + from + L" to " + e2e::Widen(to) + L": error " +
               std::to_wstring(GetLastError());
      return false;
    }
  }
  return true;
}

// ---- the scenario filter: GoogleTest's syntax, matched ignoring case.

bool GlobMatch(const char* pattern, const char* name) {
  for (;; ++pattern, ++name) {
    if (*pattern == '*') {
      for (const char* rest = name;; ++rest) {
        if (GlobMatch(pattern + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*pattern == '\0') return *name == '\0';
    if (*name == '\0') return false;
    if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) !=
                               std::tolower(static_cast<unsigned char>(*name)))
      return false;
  }
}

bool MatchesAny(const std::string& patterns, const std::string& name) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = patterns.find(':', at);
    const std::string one = patterns.substr(at, end == std::string::npos ? end : end - at);
    if (!one.empty() && GlobMatch(one.c_str(), name.c_str())) return true;
    if (end == std::string::npos) return false;
    at = end + 1;
  }
}

// The registered scenarios that the filter names ("positive-negative",
// each part patterns separated by ':'), in order.
std::vector<std::string> Matching(const std::string& filter) {
  const std::size_t dash = filter.find('-');
  std::string positive = filter.substr(0, dash);
  const std::string negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
  if (positive.empty()) positive = "*";
  std::vector<std::string> names;
  const auto* unit = ::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit->total_test_suite_count(); ++i) {
    const auto* suite = unit->GetTestSuite(i);
    for (int j = 0; j < suite->total_test_count(); ++j) {
      const std::string name =
          std::string(suite->name()) + "." + suite->GetTestInfo(j)->name();
      if (MatchesAny(positive, name) && !MatchesAny(negative, name)) names.push_back(name);
    }
  }
  return names;
}

// ---- output

// One line per scenario as it ends; a failed check's text indented under
// it; what was skipped and why, kept for the summary.
class KitPrinter : public ::testing::EmptyTestEventListener {
 public:
  std::vector<std::string> skipped;  // "Suite.Name: reason"

 private:
  void OnTestStart(const ::testing::TestInfo&) override { reason_.clear(); }
  void OnTestPartResult(const ::testing::TestPartResult& r) override {
    if (r.skipped()) {
      reason_ = r.message();
      return;
    }
    if (!r.failed()) return;
    std::string indented = "    ";
    for (char c : std::string(r.message())) {
      indented += c;
      if (c == '\n') indented += "      ";
    }
    std::printf("    %s:%d:\n%s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                indented.c_str());
    std::fflush(stdout);
  }
  void OnTestEnd(const ::testing::TestInfo& t) override {
    if (e2e::WasNotRun(t.test_suite_name(), t.name())) return;
    const auto* result = t.result();
    const char* verdict = result->Failed() ? "FAIL" : result->Skipped() ? "SKIP" : "PASS";
    std::printf("%s %s.%s (%.1f s)", verdict, t.test_suite_name(), t.name(),
                static_cast<double>(result->elapsed_time()) / 1000.0);
    if (!result->Failed() && result->Skipped()) {
      std::printf(": %s", reason_.c_str());
      skipped.push_back(std::string(t.test_suite_name()) + "." + t.name() + ": " + reason_);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::string reason_;
};

// ---- helper runs of the kit, started by scenarios and by the kit's tests

// Takes the capture into holding with the given scopeclip.dll and ends the
// process without unloading it.
int HoldClipboardAndExit(const wchar_t* library) {
  HMODULE lib = LoadLibraryW(library);
  if (lib == nullptr) return 2;
  auto open = reinterpret_cast<OpenClipBoardProc>(
      reinterpret_cast<void*>(GetProcAddress(lib, SCOPECLIP_OPENCLIPBOARD_NAME)));
  ExitProcess(open != nullptr && open(0) >= 0 ? 3 : 4);
}

// Listens to the debug-string channel as another debug-output viewer would,
// until the process is ended.
int ListenToDebugOutput() {
  if (!e2e::StartDebugListener()) return 2;
  std::printf("listening\n");
  std::fflush(stdout);
  for (;;) Sleep(1000);
}

void Usage() {
  std::printf(
      "selftest.exe [scenario filter] [folder of tools] [GoogleTest options]\n"
      "  Runs the end-to-end scenarios of the scopetools against copies of the\n"
      "  tools in the folder above this one (or the folder given).\n"
      "  filter: a word (scenarios whose name contains it, in any case) or\n"
      "  GoogleTest patterns (Viewer.*:Drive.*-*Trace*), ignoring case.\n"
      "  --gtest_list_tests lists the scenarios.\n"
      "Exit code: 0 no scenario failed; 1 a scenario failed or none matched;\n"
      "2 nothing was run, or the run was stopped.\n\n");
}

bool IsHelp(const wchar_t* a) {
  for (const wchar_t* h : {L"--help", L"-h", L"-?", L"/?", L"--gtest_help", L"-help"})
    if (std::wcscmp(a, h) == 0) return true;
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);  // every line reaches a file or pipe at once
  if (argc == 3 && std::wcscmp(argv[1], L"--hold-clipboard-and-exit") == 0)
    return HoldClipboardAndExit(argv[2]);
  if (argc == 2 && std::wcscmp(argv[1], L"--listen-debug-output") == 0) return ListenToDebugOutput();

  // The kit's own arguments: the first two that are no options; the
  // options go to GoogleTest.
  std::wstring filterArg, toolsArg;
  bool help = false, list = false;
  int positional = 0;
  std::vector<std::string> gtestArgs{"selftest.exe"};
  for (int i = 1; i < argc; ++i) {
    if (IsHelp(argv[i])) help = true;
    if (argv[i][0] == L'-' && argv[i][1] == L'-') {
      if (std::wcscmp(argv[i], L"--gtest_list_tests") == 0) list = true;
      gtestArgs.push_back(Narrow(argv[i], CP_ACP));
      continue;
    }
    if (help) continue;
    if (positional == 0) filterArg = argv[i];
    else if (positional == 1) toolsArg = argv[i];
    ++positional;
  }
  if (help) {
    Usage();
    gtestArgs = {"selftest.exe", "--help"};
  }

  wchar_t self[32768];
  const DWORD selfLength = GetModuleFileNameW(nullptr, self, 32768);
  const std::wstring kit = Folder(FullPath(std::wstring(self, selfLength)));
  const std::wstring tools = FullPath(toolsArg.empty() ? kit + L"\\.." : toolsArg);
  wchar_t tempW[MAX_PATH + 1] = L"";
  GetTempPathW(MAX_PATH + 1, tempW);
  const std::string temp = AnsiPath(tempW);
  const std::string scratch =
      temp.empty() ? "" : temp + "scopetools-selftest-" + std::to_string(GetCurrentProcessId());
  const std::string ownReport = scratch + "\\results.xml";

  // The XML report is set up by InitGoogleTest: it goes into the temporary
  // folder and is copied beside the kit only when scenarios ran. A
  // --gtest_output given by the user wins.
  const std::string filter = Narrow(filterArg, CP_ACP);
  if (!filter.empty()) {
    const bool pattern = filter.find_first_of("*?:-") != std::string::npos;
    GTEST_FLAG_SET(filter, pattern ? filter : "*" + filter + "*");
  }
  if (!help && !list && !scratch.empty()) GTEST_FLAG_SET(output, "xml:" + ownReport);
  std::vector<char*> gtestArgv;
  for (std::string& a : gtestArgs) gtestArgv.push_back(&a[0]);
  int gtestArgc = static_cast<int>(gtestArgv.size());
  gtestArgv.push_back(nullptr);
  ::testing::InitGoogleTest(&gtestArgc, gtestArgv.data());
  if (help) return 0;

  // The filter ignores case: it is expanded here into the exact names.
  const std::string asked = GTEST_FLAG_GET(filter);
  const std::vector<std::string> names = Matching(asked);
  std::string exact;
  for (const std::string& n : names) exact += (exact.empty() ? "" : ":") + n;
  GTEST_FLAG_SET(filter, names.empty() ? std::string("-*") : exact);
  if (list) {
    GTEST_FLAG_SET(output, "");
    return RUN_ALL_TESTS();  // prints the list; runs nothing
  }
  if (names.empty()) {
    std::printf("no scenario matches \"%s\" (the names: selftest.exe --gtest_list_tests)\n",
                asked.c_str());
    return 1;
  }

  const std::string system = SystemName();
  Print(L"scopetools " + e2e::Widen(SCOPE_BUILD_VERSION) + L" self-test: tools in " + tools + L", " + e2e::Widen(system) + L", " +
        std::to_wstring(sizeof(void*) * 8) + L"-bit kit\n");

  // One kit at a time: two would use one clipboard and one set of windows.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    DWORD other = 0;
    if (HANDLE owner = OpenFileMappingW(FILE_MAP_READ, FALSE, kOwnerName)) {
      if (const void* view = MapViewOfFile(owner, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
        std::memcpy(&other, view, sizeof other);
        UnmapViewOfFile(view);
      }
      CloseHandle(owner);
    }
    std::printf("Another self-test is running%s: wait until it has ended, then run this one\n"
                "again. Nothing was done.\n",
                other != 0 ? (" (" + e2e::DescribeProcess(other) + ")").c_str() : "");
    return 2;
  }
  HANDLE owner = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(DWORD), kOwnerName);
  if (owner != nullptr) {
    if (void* view = MapViewOfFile(owner, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
      const DWORD me = GetCurrentProcessId();
      std::memcpy(view, &me, sizeof me);
      UnmapViewOfFile(view);
    }
  }

  // Beside the real oscilloscope application the kit would type into its
  // dialogs and take its captures: it refuses before it touches anything.
  DWORD appPid = 0;
  if (HWND app = e2e::ForeignOscilloscope(&appPid)) {
    (void)app;
    std::printf("An oscilloscope application is open (a window titled \"VARNIK digital\n"
                "oscilloscope...\" of %s).\n"
                "The self-test would send it messages and use the clipboard: close the\n"
                "oscilloscope application, then run the self-test again. Nothing was done.\n",
                e2e::DescribeProcess(appPid).c_str());
    return 2;
  }
  for (const wchar_t* file : {L"scopeview.exe", L"scopeclip.dll", L"scopetrig.exe", L"scopedrive.dll", L"scopectl.exe"}) {
    if (!Exists(tools + L"\\" + file)) {
      Print(tools + L"\\" + file + L" is missing: unpack the release zip and this kit into one\n"
            L"folder, or name the folder of the tools: selftest.cmd \"\" <folder>. Nothing was done.\n");
      return 2;
    }
  }
  if (scratch.empty()) {
    Print(std::wstring(L"The temporary folder ") + tempW +
          L" has a name that this Windows' ANSI code page cannot\n"
          L"hold, and no short name: the tools' copies cannot be started from there. Set TEMP\n"
          L"to another folder (set TEMP=C:\\Temp), then run the self-test again. Nothing was done.\n");
    return 2;
  }

  // The kit works on copies: the tools, the substitute, its own programs
  // and stand-ins, in the temporary folder.
  RemoveTree(scratch);
  CreateDirectoryA(scratch.c_str(), nullptr);
  std::wstring copyError;
  std::vector<std::wstring> toolFiles;
  for (const wchar_t* file : {L"scopeview.exe", L"scopeclip.dll", L"scopetrig.exe", L"scopedrive.dll", L"scopectl.exe"})
    toolFiles.push_back(tools + L"\\" + file);
  std::vector<std::wstring> sim;
  for (const std::wstring& at : {tools + L"\\substitute\\scopesim.exe", tools + L"\\scopesim.exe"})
    if (sim.empty() && Exists(at)) sim.push_back(at);
  std::vector<std::wstring> kitFiles, fixtureFiles;
  for (const wchar_t* file : {L"selftest.exe", L"saveclip.exe", L"readcapture.exe"})
    if (Exists(kit + L"\\" + file)) kitFiles.push_back(kit + L"\\" + file);
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((kit + L"\\fixtures\\*.dll").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do fixtureFiles.push_back(kit + L"\\fixtures\\" + found.cFileName);
    while (FindNextFileW(h, &found));
    FindClose(h);
  }
  if (!CopyInto(toolFiles, scratch + "\\tools", &copyError) ||
      !CopyInto(sim, scratch + "\\tools\\substitute", &copyError) ||
      !CopyInto(kitFiles, scratch + "\\kit", &copyError) ||
      !CopyInto(fixtureFiles, scratch + "\\kit\\fixtures", &copyError)) {
    RemoveTree(scratch);
    Print(copyError + L". Nothing was done.\n");
    return 2;
  }
  e2e::g_folders.dist = scratch + "\\tools";
  e2e::g_folders.kit = scratch + "\\kit";
  e2e::g_folders.fixtures = scratch + "\\kit\\fixtures";
  e2e::g_folders.scratch = scratch + "\\work";
  CreateDirectoryA(e2e::g_folders.scratch.c_str(), nullptr);

  // What was tested, for the report.
  ::testing::Test::RecordProperty("tools", Narrow(tools, CP_UTF8));
  ::testing::Test::RecordProperty("system", system);
  ::testing::Test::RecordProperty("kit", std::to_string(sizeof(void*) * 8) + "-bit");
  ::testing::Test::RecordProperty("version", SCOPE_BUILD_VERSION);

  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  delete listeners.Release(listeners.default_result_printer());
  auto* printer = new KitPrinter;
  listeners.Append(printer);

  e2e::WatchConsoleEvents();
  const int ran = RUN_ALL_TESTS();  // the verdict comes from the counts below
  (void)ran;
  for (const std::string& left : e2e::EndStartedProcesses(e2e::Ms(2000)))
    std::printf("%s was still running: ended\n", left.c_str());

  // The report: beside the kit, else in the temporary folder.
  const std::string written = GTEST_FLAG_GET(output).substr(GTEST_FLAG_GET(output).find(':') + 1);
  if (written == ownReport) {
    const std::wstring beside = kit + L"\\results.xml";
    const std::wstring aside = std::wstring(tempW) + L"scopetools-selftest-results.xml";
    const std::wstring from = e2e::Widen(ownReport);
    if (CopyFileW(from.c_str(), beside.c_str(), FALSE)) {
      Print(L"results: " + beside + L"\n");
    } else if (CopyFileW(from.c_str(), aside.c_str(), FALSE)) {
      Print(kit + L" cannot be written: the report went to the temporary folder\nresults: " +
            aside + L"\n");
    } else {
      std::printf("the report could not be written\n");
    }
  } else {
    std::printf("results: %s\n", written.c_str());
  }
  UnloadFrom(scratch + "\\");
  // A program that was just ended may hold its file for a moment longer.
  for (DWORD start = GetTickCount(); RemoveTree(scratch), GetTickCount() - start < e2e::Ms(10000);) {
    if (GetFileAttributesA(scratch.c_str()) == INVALID_FILE_ATTRIBUTES) break;
    Sleep(200);
  }
  if (GetFileAttributesA(scratch.c_str()) != INVALID_FILE_ATTRIBUTES)
    std::printf("%s could not be removed entirely\n", scratch.c_str());

  const auto* unit = ::testing::UnitTest::GetInstance();
  const int notRun = e2e::NotRunCount();
  const int skipped = unit->skipped_test_count() - notRun;
  for (const std::string& s : printer->skipped) std::printf("skipped %s\n", s.c_str());
  if (e2e::StoppedByUser())
    std::printf("STOPPED: %s; the scenarios that did not finish were not run.\n",
                e2e::StopReason().c_str());
  else if (!e2e::StopReason().empty())
    std::printf("STOPPED: %s.\nClose that application, then run the self-test again.\n",
                e2e::StopReason().c_str());
  std::printf("%d passed, %d failed, %d skipped", unit->successful_test_count(),
              unit->failed_test_count(), skipped);
  if (notRun > 0) std::printf(", %d not run", notRun);
  std::printf("\n");
  std::fflush(stdout);
  CloseHandle(owner);
  CloseHandle(mutex);
  e2e::CleanedUp();
  if (!e2e::StopReason().empty()) return 2;
  return unit->failed_test_count() == 0 ? 0 : 1;
}
