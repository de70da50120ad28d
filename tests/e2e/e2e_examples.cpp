// The programmers' examples on real captures: saveclip (linked through the
// import library, beside the tools' scopeclip.dll) stores a capture, leaves
// an existing file alone without one, and puts the capture back when it
// cannot store it; readcapture prints what the viewer shows of the header.
#include <windows.h>

#include <string>
#include <vector>

#include "e2e_util.h"
#include "include/scopeclip.h"
#include "scenario.h"
#include "tests/fixtures/worked_example.h"

namespace {

UINT g_format = 0;

std::string WorkedExample() {
  return std::string(reinterpret_cast<const char*>(fixture::kWorkedExample), 40);
}

// A folder with the kit's example beside the tools' scopeclip.dll.
std::string Saveclip() {
  const std::string folder =
      e2e::StageFolder("examples", {{e2e::g_folders.kit + "\\saveclip.exe", "saveclip.exe"},
                                    {e2e::Tool(SCOPECLIP_DLL_NAME), SCOPECLIP_DLL_NAME},
                                    {e2e::g_folders.kit + "\\readcapture.exe", "readcapture.exe"}});
  return folder;
}

long RunSaveclip(const std::string& folder, const std::string& target, std::string* output) {
  return e2e::RunConsole(folder + "\\saveclip.exe", "\"" + target + "\"", folder, output);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

void SavedAndReadBack() {
  const std::string folder = Saveclip();
  // What the viewer shows of this capture.
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, WorkedExample()}}), "stage capture");
  e2e::Process viewer = e2e::Start(e2e::Tool("scopeview.exe"), "", folder);
  const std::vector<std::string> report = Lines(e2e::TakeBox("Clip Board Data", viewer.id));
  E2E_EQ(e2e::WaitExit(viewer), 0L, "viewer exit code");

  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, WorkedExample()}}), "stage capture again");
  const std::string target = folder + "\\capture.bin";
  std::string output;
  E2E_EQ(RunSaveclip(folder, target, &output), 0L, "saveclip exit code: " + output);
  E2E_EQ(e2e::ReadFile(target), WorkedExample(), "the file holds the capture");
  E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, "clipboard left empty");
  E2E_CHECK(GetFileAttributesA((target + ".saveclip-tmp").c_str()) == INVALID_FILE_ATTRIBUTES,
            "no temporary file left");

  E2E_EQ(e2e::RunConsole(folder + "\\readcapture.exe", "capture.bin", folder, &output), 0L,
         "readcapture exit code");
  const std::vector<std::string> read = Lines(output);
  E2E_CHECK(report.size() > 6 && read.size() == 9, "lines: " + e2e::Show(output));
  if (report.size() > 6 && read.size() == 9) {
    E2E_LINES(std::vector<std::string>(read.begin(), read.begin() + 4),
              std::vector<std::string>(report.begin() + 2, report.begin() + 6),
              "header lines as the viewer shows them");
    E2E_LINES(std::vector<std::string>(read.begin() + 4, read.end()),
              (std::vector<std::string>{"index,value", "0,0", "1,127", "2,128", "3,255"}),
              "samples as CSV");
  }
}

void NoCaptureLeavesTheFileAlone() {
  const std::string folder = Saveclip();
  const std::string target = folder + "\\keep.bin";
  HANDLE f = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(f, "keep me", 7, &n, nullptr);
  CloseHandle(f);
  E2E_CHECK(e2e::ClearClipboard(), "empty clipboard");
  std::string output;
  E2E_EQ(RunSaveclip(folder, target, &output), 1L, "no capture: exit code 1");
  E2E_EQ(e2e::ReadFile(target), std::string("keep me"), "the file is unchanged");
}

// Storing fails after the capture was taken off the clipboard: on a file
// system too small for it (the folder SCOPE_SMALL_FOLDER names, where the
// test runner made one), else in a folder that does not exist.
void AFailedStorePutsTheCaptureBack() {
  const std::string folder = Saveclip();
  const std::string small = e2e::Env("SCOPE_SMALL_FOLDER");
  const std::string target =
      (small.empty() ? folder + "\\no such folder" : small) + "\\capture.bin";
  std::string record(100 * 1024, '\0');
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 7 + i / 251);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage a 100 KiB capture");
  std::string output;
  E2E_EQ(RunSaveclip(folder, target, &output), 2L, "exit code");
  E2E_CHECK(output.find("the capture is back on the clipboard") != std::string::npos,
            "the message says so: " + e2e::Show(output));
  E2E_CHECK(GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES, "no target file");
  E2E_CHECK(GetFileAttributesA((target + ".saveclip-tmp").c_str()) == INVALID_FILE_ATTRIBUTES,
            "no temporary file left");
  E2E_LINES(std::vector<std::string>{e2e::Hex(e2e::ClipboardFormats().empty()
                                                  ? 0u
                                                  : e2e::ClipboardFormats().front())},
            std::vector<std::string>{e2e::Hex(g_format)}, "the capture's format is first");
  // The bytes: the viewer's own library takes them back off.
  HMODULE lib = LoadLibraryA(e2e::Tool(SCOPECLIP_DLL_NAME).c_str());
  auto open = e2e::Export<OpenClipBoardProc>(lib, SCOPECLIP_OPENCLIPBOARD_NAME);
  auto readBack = e2e::Export<ReadClipBoardProc>(lib, SCOPECLIP_READCLIPBOARD_NAME);
  ASSERT_TRUE(lib != nullptr && open != nullptr && readBack != nullptr) << "scopeclip.dll";
  const int size = open(0);
  E2E_CHECK(size >= static_cast<int>(record.size()), "size " + std::to_string(size));
  std::string back(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) readBack(&back[0], size);
  E2E_CHECK(back.substr(0, record.size()) == record, "the capture is back byte for byte");
  FreeLibrary(lib);
}

const bool registered = e2e::RegisterScenarios(
    "Examples",
    {
        {"SaveclipStoresAndReadcaptureReads", SavedAndReadBack},
        {"SaveclipWithoutACaptureLeavesTheFileAlone", NoCaptureLeavesTheFileAlone},
        {"SaveclipPutsTheCaptureBackWhenItCannotStoreIt", AFailedStorePutsTheCaptureBack},
    },
    [] {
      g_format = RegisterClipboardFormatA("VARNIK Capture Record");
      e2e::HelperWindow();
    });

}  // namespace
