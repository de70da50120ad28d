// selftest.exe, the acceptance kit: runs every end-to-end scenario against
// the tools in the folder above its own (or the folder given), each on
// copies in a temporary folder that it removes afterwards. Prints one line
// per scenario and last "N passed, M failed"; writes a JUnit XML report.
//   selftest.exe [scenario filter] [folder of tools] [--gtest_... options]
// Exit code: 0 every scenario passed; 1 a scenario failed (or none ran);
// 2 it did not run (an oscilloscope application is open, tools missing).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "e2e_util.h"
#include "include/scopeclip.h"
#include "scenario.h"

namespace {

const char kMainTitle[] = "VARNIK digital oscilloscope";

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  std::string out = n > 0 && n < MAX_PATH ? std::string(full, n) : path;
  while (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) out.pop_back();
  return out;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

BOOL CALLBACK FindOscilloscope(HWND window, LPARAM found) {
  char text[128] = "";
  GetWindowTextA(window, text, sizeof text);
  if (std::strncmp(text, kMainTitle, sizeof kMainTitle - 1) != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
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
               std::to_string(v.dwMinorVersion) + "." + std::to_string(v.dwBuildNumber);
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

// Where the XML report can be written: the kit's folder, else the
// temporary folder.
std::string ReportPath(const std::string& kit, const std::string& temp) {
  const std::string beside = kit + "\\results.xml";
  HANDLE f = CreateFileA(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    CloseHandle(f);
    return beside;
  }
  return temp + "scopetools-selftest-results.xml";
}

// One line per scenario; a failed check's text indented under it.
class KitPrinter : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& r) override {
    if (!r.failed()) return;
    std::string text = r.message();
    std::string indented = "    ";
    for (char c : text) {
      indented += c;
      if (c == '\n') indented += "      ";
    }
    std::printf("    %s:%d:\n%s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                indented.c_str());
    std::fflush(stdout);
  }
  void OnTestEnd(const ::testing::TestInfo& t) override {
    std::printf("%s %s.%s (%.1f s)\n", t.result()->Passed() ? "PASS" : "FAIL", t.test_suite_name(),
                t.name(), static_cast<double>(t.result()->elapsed_time()) / 1000.0);
    std::fflush(stdout);
  }
};

// A helper run of the kit by a scenario: takes the capture into holding
// with the given scopeclip.dll and ends the process without unloading it.
int HoldClipboardAndExit(const char* library) {
  HMODULE lib = LoadLibraryA(library);
  if (lib == nullptr) return 2;
  auto open = e2e::Export<OpenClipBoardProc>(lib, SCOPECLIP_OPENCLIPBOARD_NAME);
  ExitProcess(open != nullptr && open(0) >= 0 ? 3 : 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hold-clipboard-and-exit") == 0)
    return HoldClipboardAndExit(argv[2]);
  // The kit's own arguments: the first two that are no --gtest_ options.
  std::string filter, tools;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_", 8) == 0) continue;
    if (positional == 0) filter = argv[i];
    else if (positional == 1) tools = argv[i];
    ++positional;
  }
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string kit = Folder(FullPath(self));
  tools = FullPath(tools.empty() ? kit + "\\.." : tools);
  char temp[MAX_PATH] = "";
  GetTempPathA(MAX_PATH, temp);
  // Set before InitGoogleTest, which sets up the XML report (and lets a
  // --gtest_filter or --gtest_output given by the user win).
  if (!filter.empty()) {
    const bool pattern = filter.find_first_of("*?:-") != std::string::npos;
    GTEST_FLAG_SET(filter, pattern ? filter : "*" + filter + "*");
  }
  const std::string report = ReportPath(kit, temp);
  GTEST_FLAG_SET(output, "xml:" + report);
  ::testing::InitGoogleTest(&argc, argv);

  std::printf("scopetools self-test: tools in %s, %s, %d-bit kit\n", tools.c_str(),
              SystemName().c_str(), static_cast<int>(sizeof(void*) * 8));
  // Beside the real oscilloscope application the kit would type into its
  // dialogs and take its captures: it refuses before it touches anything.
  HWND oscilloscope = nullptr;
  EnumWindows(FindOscilloscope, reinterpret_cast<LPARAM>(&oscilloscope));
  if (oscilloscope != nullptr) {
    std::printf("An oscilloscope application is open (a window titled \"%s...\").\n"
                "The self-test would send it messages and use the clipboard: close the\n"
                "oscilloscope application, then run the self-test again. Nothing was done.\n",
                kMainTitle);
    return 2;
  }
  for (const char* file : {"scopeview.exe", "scopeclip.dll", "scopetrig.exe", "scopedrive.dll"}) {
    if (!Exists(tools + "\\" + file)) {
      std::printf("%s\\%s is missing: unpack the release zip and this kit into one folder, or\n"
                  "name the folder of the tools: selftest.cmd \"\" <folder>\n",
                  tools.c_str(), file);
      return 2;
    }
  }

  e2e::g_folders.dist = tools;
  e2e::g_folders.kit = kit;
  e2e::g_folders.fixtures = kit + "\\fixtures";
  e2e::g_folders.scratch = std::string(temp) + "scopetools-selftest-" +
                           std::to_string(GetCurrentProcessId());
  RemoveTree(e2e::g_folders.scratch);
  CreateDirectoryA(e2e::g_folders.scratch.c_str(), nullptr);

  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  delete listeners.Release(listeners.default_result_printer());
  listeners.Append(new KitPrinter);

  const int status = RUN_ALL_TESTS();
  RemoveTree(e2e::g_folders.scratch);
  const auto* unit = ::testing::UnitTest::GetInstance();
  const std::string written = GTEST_FLAG_GET(output).substr(4);
  if (written == report && report != kit + "\\results.xml")
    std::printf("%s cannot be written: the report went to the temporary folder\n", kit.c_str());
  std::printf("results: %s\n", written.c_str());
  if (unit->test_to_run_count() == 0) std::printf("no scenario matches \"%s\"\n", filter.c_str());
  std::printf("%d passed, %d failed\n", unit->successful_test_count(), unit->failed_test_count());
  std::fflush(stdout);
  return status == 0 && unit->test_to_run_count() > 0 ? 0 : 1;
}
