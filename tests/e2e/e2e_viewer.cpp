// End-to-end scenarios of scopeview.exe with scopeclip.dll: this program
// stages the clipboard, runs the viewer and reads its message box.
// Usage: e2e_viewer <folder with scopeview.exe and scopeclip.dll> <scratch folder>
//                   <folder with the stand-in libraries>
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "e2e_util.h"
#include "viewer/report.h"

namespace {

std::string g_dist, g_scratch, g_fixtures;
UINT g_format = 0;
const char kFormatName[] = "VARNIK Capture Record";

const unsigned char kWorkedExample[40] = {
    0x57, 0x41, 0x56, 0x00, 0x45, 0x31, 0x24, 0xF6, 0x01, 0x2C, 0xFF, 0x9C, 0xCD, 0xCC,
    0xCC, 0x3D, 0x00, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x20, 0x41, 0xCD, 0xCC, 0x4C, 0x3E,
    0xD5, 0xE9, 0xF6, 0x42, 0x05, 0x00, 0x23, 0x01, 0x00, 0x7F, 0x80, 0xFF};

const char kNoCapture[] =
    "scopeclip.dll test\nBufLen=-1. \n--------------------- No Clipboard Data ---------------------";

std::string Viewer() { return g_dist + "\\scopeview.exe"; }

// Runs the viewer, returns the text of its "Clip Board Data" box.
std::string RunViewer(long* exitCode = nullptr) {
  e2e::Process p = e2e::Start(Viewer(), "", g_dist);
  std::string text = e2e::TakeBox("Clip Board Data", p.id);
  const long code = e2e::WaitExit(p);
  if (exitCode) *exitCode = code;
  else E2E_EQ(code, 0L, "viewer exit code");
  return text;
}

std::string Expected(std::int32_t size, const std::string& record) {
  std::string buffer(scope::kRecordBufferSize, '\0');
  memcpy(&buffer[0], record.data(), record.size() < buffer.size() ? record.size() : buffer.size());
  std::string out(scope::kReportCapacity, '\0');
  out.resize(scope::BuildReport(size, g_format, kFormatName,
                                reinterpret_cast<const std::uint8_t*>(buffer.data()), &out[0]));
  return out;
}

int WorkedExampleThenEmpty() {
  e2e::Begin("worked example, then the clipboard is empty");
  const std::string record(reinterpret_cast<const char*>(kWorkedExample), 40);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  const std::string expected =
      "scopeclip.dll test\n"
      "BufLen=40. Format=0x" + e2e::Hex(g_format) + ". FormatName='" + kFormatName + "'.\n"
      "Label='WAVE1'\n"
      "AtrLen=36 smpGrid=-10 smpLen=300 smpTrig=-100\n"
      "dT=0.100000001 Delay=-0.500000000 Attenuator=10.000 AmpRange=0.200 AmpMid=123.457\n"
      " DigMode=0b00000101 ChanMode=0b10010001\n"
      "---------------------------\n"
      "0:0,1:127,2:128,3:255,\n"
      "---------------------------";
  E2E_EQ(RunViewer(), expected, "report of the worked example");
  E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, "clipboard left empty");
  E2E_EQ(RunViewer(), std::string(kNoCapture), "second run finds no capture");
  return e2e::End();
}

int NoCapture() {
  e2e::Begin("no capture on the clipboard");
  E2E_CHECK(e2e::ClearClipboard(), "clear clipboard");
  E2E_EQ(RunViewer(), std::string(kNoCapture), "no-capture report");
  return e2e::End();
}

int LargeCapture() {
  e2e::Begin("20000-byte capture");
  std::string record(20000, '\0');
  memcpy(&record[0], "BIG", 3);
  for (std::size_t i = 36; i < record.size(); ++i) record[i] = static_cast<char>(i * 13 / 7);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  const std::string expected = Expected(20000, record);
  const std::string shown = RunViewer();
  // A message box under Wine keeps the text length only modulo 65536, so
  // compare what the box holds with the start of the full report; the full
  // text is compared byte for byte by the native tests.
  E2E_CHECK(shown.size() == expected.size() || shown.size() == expected.size() % 65536,
            "box holds the report, got " + std::to_string(shown.size()) + " of " +
                std::to_string(expected.size()) + " characters");
  E2E_EQ(shown, expected.substr(0, shown.size()), "report prefix");
  E2E_CHECK(expected.find("9963:") != std::string::npos, "expected lists sample 9963");
  E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, "clipboard left empty");
  return e2e::End();
}

int CaptureBehindText() {
  e2e::Begin("capture placed second, behind text");
  const std::string record(reinterpret_cast<const char*>(kWorkedExample), 40);
  E2E_CHECK(e2e::PlaceOnClipboard({{CF_TEXT, std::string("hello", 6)}, {g_format, record}}),
            "stage text + capture");
  E2E_EQ(RunViewer(), std::string(kNoCapture), "not taken");
  const auto formats = e2e::ClipboardFormats();
  bool hasText = false, hasCapture = false;
  for (UINT f : formats) {
    hasText |= f == CF_TEXT;
    hasCapture |= f == g_format;
  }
  E2E_CHECK(hasText && hasCapture, "clipboard keeps both");
  return e2e::End();
}

bool HasModule(HANDLE process, const char* name) {
  HMODULE modules[256];
  DWORD needed = 0;
  if (!EnumProcessModules(process, modules, sizeof modules, &needed)) return false;
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 256; ++i) {
    char path[MAX_PATH];
    if (GetModuleFileNameExA(process, modules[i], path, MAX_PATH) && strstr(path, name)) return true;
  }
  return false;
}

int BusyClipboard() {
  e2e::Begin("clipboard busy for a few attempts");
  const std::string record(reinterpret_cast<const char*>(kWorkedExample), 40);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  // Hold the clipboard (with a window of ours, so other threads are
  // refused) until the viewer has loaded its library and started trying,
  // then a little longer, then let go.
  E2E_CHECK(OpenClipboard(e2e::HelperWindow()), "hold clipboard");
  e2e::Process p = e2e::Start(Viewer(), "", g_dist);
  const DWORD start = GetTickCount();
  while (!HasModule(p.process, "scopeclip.dll") && GetTickCount() - start < e2e::Ms(20000)) Sleep(1);
  Sleep(15);
  CloseClipboard();
  const std::string shown = e2e::TakeBox("Clip Board Data", p.id);
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  E2E_CHECK(shown.find("BufLen=40. ") != std::string::npos, "capture found after the wait: " + e2e::Show(shown));
  return e2e::End();
}

int MissingLibrary() {
  e2e::Begin("scopeclip.dll missing");
  const std::string lonely = g_scratch + "\\lonely";
  CreateDirectoryA(lonely.c_str(), nullptr);
  const std::string exe = lonely + "\\scopeview.exe";
  E2E_CHECK(CopyFileA(Viewer().c_str(), exe.c_str(), FALSE), "copy viewer alone");
  DeleteFileA((lonely + "\\scopeclip.dll").c_str());
  e2e::Process p = e2e::Start(exe, "", lonely);
  E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Error Open scopeclip.dll"), "error box");
  E2E_CHECK(e2e::NoBox("Clip Board Data", p.id, 300), "no report box");
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  return e2e::End();
}

int LibraryWithoutNameExport() {
  e2e::Begin("library without ClipBoardFormatName");
  // A stand-in scopeclip.dll that exports only OpenClipBoard (answering 7)
  // and ReadClipBoard (writing nothing).
  const std::string folder = g_scratch + "\\partial";
  CreateDirectoryA(folder.c_str(), nullptr);
  E2E_CHECK(CopyFileA(Viewer().c_str(), (folder + "\\scopeview.exe").c_str(), FALSE), "copy viewer");
  E2E_CHECK(CopyFileA((g_fixtures + "\\partialclip.dll").c_str(),
                      (folder + "\\scopeclip.dll").c_str(), FALSE),
            "copy partial library");
  e2e::Process p = e2e::Start(folder + "\\scopeview.exe", "", folder);
  const std::string shown = e2e::TakeBox("Clip Board Data", p.id);
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  E2E_EQ(shown.substr(0, shown.find('\n', 20)),
         std::string("scopeclip.dll test\nBufLen=7. Format=0x0. "
                     "FormatName='12345678901234567890123456789012345678901234567890'."),
         "second line");
  E2E_CHECK(shown.find("\nLabel=''\nAtrLen=0 smpGrid=0 smpLen=0 smpTrig=0\n") != std::string::npos,
            "zero header");
  E2E_CHECK(shown.find("\n0:0,1:0,2:0,3:0,4:0,5:0,6:0,\n") == std::string::npos, "size 7 < 36: no samples");
  return e2e::End();
}

int LibraryUsedDirectly() {
  e2e::Begin("scopeclip.dll: leave the capture, find it again, unload while holding");
  const std::string record(reinterpret_cast<const char*>(kWorkedExample), 40);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  HMODULE lib = LoadLibraryA((g_dist + "\\scopeclip.dll").c_str());
  E2E_CHECK(lib != nullptr, "load scopeclip.dll");
  if (!lib) return e2e::End();
  using Open = int(WINAPI*)(int);
  using Close = int(WINAPI*)();
  auto open = reinterpret_cast<Open>(reinterpret_cast<void*>(GetProcAddress(lib, "OpenClipBoard")));
  auto close = reinterpret_cast<Close>(reinterpret_cast<void*>(GetProcAddress(lib, "CloseClipBoard")));
  E2E_EQ(open(0), 40, "capture found");
  E2E_EQ(open(0), -1, "a second open while holding");
  E2E_EQ(close(), 0, "leave it");
  E2E_EQ(open(5), 40, "the same capture again");
  // Unloading while holding closes the clipboard and leaves the capture:
  // another program (the viewer) can then take it.
  FreeLibrary(lib);
  // This thread holds the clipboard open no more: enumerating needs it open.
  E2E_EQ(EnumClipboardFormats(0), 0u, "clipboard closed by the unload");
  const std::string shown = RunViewer();
  E2E_CHECK(shown.find("BufLen=40. ") != std::string::npos, "viewer takes it: " + e2e::Show(shown));
  return e2e::End();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::printf("usage: e2e_viewer <dist folder> <scratch folder> <fixtures folder>\n");
    return 2;
  }
  std::printf("driver built for %d-bit Windows\n", static_cast<int>(sizeof(void*) * 8));
  g_dist = argv[1];
  g_scratch = argv[2];
  g_fixtures = argv[3];
  g_format = RegisterClipboardFormatA(kFormatName);
  e2e::HelperWindow();
  int failed = 0;
  failed += NoCapture();
  failed += WorkedExampleThenEmpty();
  failed += LargeCapture();
  failed += CaptureBehindText();
  failed += BusyClipboard();
  failed += MissingLibrary();
  failed += LibraryWithoutNameExport();
  failed += LibraryUsedDirectly();
  std::printf("%d failure(s)\n", e2e::g_failures);
  return e2e::g_failures == 0 ? 0 : 1;
}
