// End-to-end scenarios of scopeview.exe with scopeclip.dll: this program
// stages the clipboard, runs the viewer and reads its message box; with
// recording stand-ins of scopeclip.dll it checks what the viewer passes.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "debug_listener.h"
#include "e2e_util.h"
#include "include/scopeclip.h"
#include "scenario.h"
#include "tests/fixtures/worked_example.h"
#include "viewer/report.h"

namespace {

UINT g_format = 0;
const char kFormatName[] = "VARNIK Capture Record";
using fixture::kWorkedExample;

const char kNoCapture[] =
    "scopeclip.dll test\nBufLen=-1. \n--------------------- No Clipboard Data ---------------------";

std::string Viewer() { return e2e::Tool("scopeview.exe"); }

// Runs the viewer, returns the text of its "Clip Board Data" box.
std::string RunViewer(long* exitCode = nullptr) {
  e2e::Process p = e2e::Start(Viewer(), "", e2e::g_folders.dist);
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

void WorkedExampleThenEmpty() {
  const std::string record(reinterpret_cast<const char*>(kWorkedExample), 40);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  const std::string expected = "scopeclip.dll test\nBufLen=40. Format=0x" + e2e::Hex(g_format) +
                               ". FormatName='" + kFormatName + "'.\n" +
                               fixture::kWorkedExampleBody;
  E2E_EQ(RunViewer(), expected, "report of the worked example");
  E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, "clipboard left empty");
  E2E_EQ(RunViewer(), std::string(kNoCapture), "second run finds no capture");
}

void NoCapture() {
  E2E_CHECK(e2e::ClearClipboard(), "clear clipboard");
  E2E_EQ(RunViewer(), std::string(kNoCapture), "no-capture report");
}

void LargeCapture() {
  std::string record(20000, '\0');
  memcpy(&record[0], "BIG", 3);
  for (std::size_t i = 36; i < record.size(); ++i) record[i] = static_cast<char>(i * 13 / 7);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  const std::string expected = Expected(20000, record);
  const std::string shown = RunViewer();
  // A message box under Wine keeps the text length only modulo 65536;
  // Windows keeps the whole report.
  const std::size_t kept = e2e::IsWine() ? expected.size() % 65536 : expected.size();
  E2E_EQ(shown.size(), kept, "characters the box holds of " + std::to_string(expected.size()));
  E2E_EQ(shown, expected.substr(0, shown.size()), "report prefix");
  E2E_CHECK(expected.find("9963:") != std::string::npos, "expected lists sample 9963");
  E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, "clipboard left empty");
}

void CaptureBehindText() {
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
}

void BusyClipboard() {
  const std::string record(reinterpret_cast<const char*>(kWorkedExample), 40);
  // Hold the clipboard (with a window of ours, so other threads are
  // refused) until the viewer has loaded its library and started trying,
  // then a little longer, then let go. The viewer's attempts last about
  // 100 ms under Wine; a machine so busy that the kit lets go only after
  // they are over shows "No Clipboard Data" through no fault of the tools,
  // so that outcome is tried again (a viewer that does not retry at all
  // shows it every time).
  std::string shown;
  for (int round = 0; round < 3; ++round) {
    E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
    E2E_CHECK(OpenClipboard(e2e::HelperWindow()), "hold clipboard");
    e2e::Process p = e2e::Start(Viewer(), "", e2e::g_folders.dist);
    const DWORD start = GetTickCount();
    while (!e2e::HasModule(p.process, "scopeclip.dll") && GetTickCount() - start < e2e::Ms(20000))
      e2e::Pause(1);
    e2e::Pause(15);
    CloseClipboard();
    shown = e2e::TakeBox("Clip Board Data", p.id);
    E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
    if (shown.find("No Clipboard Data") == std::string::npos) break;
  }
  E2E_CHECK(shown.find("BufLen=40. ") != std::string::npos, "capture found after the wait: " + e2e::Show(shown));
}

void MissingLibrary() {
  const std::string lonely = e2e::StageFolder("lonely", {{Viewer(), "scopeview.exe"}});
  const std::string exe = lonely + "\\scopeview.exe";
  E2E_LISTEN_OR_SKIP();
  e2e::TakeDebugLines("");
  e2e::Process p = e2e::Start(exe, "", lonely);
  E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Error Open scopeclip.dll"), "error box");
  const auto lines = e2e::TakeDebugLines("scopeclip.dll cannot be loaded (");
  E2E_EQ(lines.size(), std::size_t{1}, "the trace says why:" + e2e::ShowLines(lines));
  E2E_CHECK(e2e::NoBoxBeforeExit("Clip Board Data", p), "no report box");
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
}

void LibraryWithoutNameExport() {
  // A stand-in scopeclip.dll that exports only OpenClipBoard (answering 7)
  // and ReadClipBoard (writing nothing).
  const std::string folder = e2e::StageFolder(
      "partial", {{Viewer(), "scopeview.exe"},
                  {e2e::g_folders.fixtures + "\\partialclip.dll", SCOPECLIP_DLL_NAME}});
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
}

void LibraryUsedDirectly() {
  const std::string record(reinterpret_cast<const char*>(kWorkedExample), 40);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  HMODULE lib = LoadLibraryA((e2e::g_folders.dist + "\\scopeclip.dll").c_str());
  E2E_CHECK(lib != nullptr, "load scopeclip.dll");
  if (!lib) return;
  auto open = e2e::Export<OpenClipBoardProc>(lib, SCOPECLIP_OPENCLIPBOARD_NAME);
  auto close = e2e::Export<CloseClipBoardProc>(lib, SCOPECLIP_CLOSECLIPBOARD_NAME);
  if (open == nullptr || close == nullptr) return (void)FreeLibrary(lib);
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
}

// A process that ends while its scopeclip.dll holds the clipboard: the
// system lets go of the clipboard, the capture stays for the next taker.
void ProcessEndsWhileHolding() {
  const std::string record(reinterpret_cast<const char*>(kWorkedExample), 40);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  e2e::Process p = e2e::Start(e2e::g_folders.kit + "\\selftest.exe", "--hold-clipboard-and-exit \"" + e2e::Tool(SCOPECLIP_DLL_NAME) +
                                        "\"", e2e::g_folders.scratch);
  E2E_EQ(e2e::WaitExit(p), 3L, "the helper held the capture and ended");
  const std::string shown = RunViewer();
  E2E_CHECK(shown.find("BufLen=40. ") != std::string::npos, "the viewer takes it: " + e2e::Show(shown));
}

// A library planted where the viewer must not look: the working directory,
// or a folder on PATH. The viewer stands alone in its folder, so the only
// scopeclip.dll to be had is the planted one.
void PlantedLibraryIsNotLoaded() {
  e2e::CheckPlantedLibraryRefused("scopeview.exe", SCOPECLIP_DLL_NAME, "recclip.dll");
  // The same library beside the program is the viewer's own and is used.
  const std::string beside = e2e::StageFolder(
      "viewer-beside", {{Viewer(), "scopeview.exe"},
                        {e2e::g_folders.fixtures + "\\recclip.dll", SCOPECLIP_DLL_NAME}});
  e2e::Process p = e2e::Start(beside + "\\scopeview.exe", "", e2e::g_folders.scratch);
  E2E_CHECK(e2e::TakeBox("Clip Board Data", p.id).find("FormatName='recorded'") != std::string::npos,
            "the library beside the program is loaded");
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
}

// Runs the viewer over a recording stand-in of scopeclip.dll; returns the
// report and fills `calls` with what the viewer passed.
std::string ViewWithRecorder(const char* library, const char* size,
                             std::vector<std::string>* calls) {
  const std::string folder = e2e::StageFolder(
      std::string("rec-") + library, {{Viewer(), "scopeview.exe"},
                                      {e2e::g_folders.fixtures + "\\" + library + ".dll",
                                       SCOPECLIP_DLL_NAME}});
  e2e::Recording rec(folder + "\\calls.log");
  e2e::ScopedEnv sizeEnv("SCOPE_REC_SIZE", size);
  e2e::Process p = e2e::Start(folder + "\\scopeview.exe", "", folder);
  std::string shown = e2e::TakeBox("Clip Board Data", p.id);
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  *calls = rec.Calls();
  return shown;
}

std::string Line(const std::string& report, int index) {
  std::size_t at = 0;
  for (int i = 0; i < index; ++i) {
    at = report.find('\n', at);
    if (at == std::string::npos) return "<no line>";
    ++at;
  }
  return report.substr(at, report.find('\n', at) - at);
}

void CallsTheViewerMakes() {
  std::vector<std::string> calls;
  // A capture larger than the record buffer: at most 10000 bytes are asked for.
  std::string shown = ViewWithRecorder("recclip", "20000", &calls);
  E2E_LINES(calls, (std::vector<std::string>{"OpenClipBoard 100", "ClipBoardFormatName 50",
                                             "ReadClipBoard 10000"}),
            "20000-byte capture");
  E2E_EQ(Line(shown, 1), std::string("BufLen=20000. Format=0xC0DE. FormatName='recorded'."),
         "second line");
  E2E_EQ(Line(shown, 2), std::string("Label='RRRRRR'"), "what was read is shown");
  shown = ViewWithRecorder("recclip", "40", &calls);
  E2E_LINES(calls, (std::vector<std::string>{"OpenClipBoard 100", "ClipBoardFormatName 50",
                                             "ReadClipBoard 40"}),
            "40-byte capture");
  E2E_EQ(Line(shown, 7), std::string("0:82,1:82,2:82,3:82,"), "four samples");
  shown = ViewWithRecorder("recclip", "-1", &calls);
  E2E_LINES(calls, std::vector<std::string>{"OpenClipBoard 100"}, "no capture: one call");
  E2E_EQ(shown, std::string(kNoCapture), "no-capture report");
  // Without OpenClipBoard the size is 0: a capture of no bytes.
  shown = ViewWithRecorder("recclip_noopen", "40", &calls);
  E2E_LINES(calls, (std::vector<std::string>{"ClipBoardFormatName 50", "ReadClipBoard 0"}),
            "library without OpenClipBoard");
  E2E_EQ(Line(shown, 1), std::string("BufLen=0. Format=0xC0DE. FormatName='recorded'."),
         "size 0");
  E2E_EQ(Line(shown, 3), std::string("AtrLen=0 smpGrid=0 smpLen=0 smpTrig=0"), "zero header");
  E2E_EQ(Line(shown, 7), std::string(""), "no samples");
  // Without ReadClipBoard the record buffer stays zero.
  shown = ViewWithRecorder("recclip_noread", "38", &calls);
  E2E_LINES(calls, (std::vector<std::string>{"OpenClipBoard 100", "ClipBoardFormatName 50"}),
            "library without ReadClipBoard");
  E2E_EQ(Line(shown, 1), std::string("BufLen=38. Format=0xC0DE. FormatName='recorded'."),
         "size 38");
  E2E_EQ(Line(shown, 2), std::string("Label=''"), "zero label");
  E2E_EQ(Line(shown, 7), std::string("0:0,1:0,"), "zero samples");
}

const bool registered = e2e::RegisterScenarios(
    "Viewer",
    {
        {"NoCaptureOnTheClipboard", NoCapture},
        {"WorkedExampleThenTheClipboardIsEmpty", WorkedExampleThenEmpty},
        {"A20000ByteCapture", LargeCapture},
        {"ACaptureBehindTextIsLeftAlone", CaptureBehindText},
        {"AClipboardBusyForAFewAttempts", BusyClipboard},
        {"ScopeclipMissing", MissingLibrary},
        {"ALibraryWithoutClipBoardFormatName", LibraryWithoutNameExport},
        {"TheLibraryUsedDirectly", LibraryUsedDirectly},
        {"AProcessEndsWhileHolding", ProcessEndsWhileHolding},
        {"APlantedScopeclipIsNotLoaded", PlantedLibraryIsNotLoaded},
        {"WhatTheViewerPassesToTheLibrary", CallsTheViewerMakes},
    },
    [] {
      g_format = RegisterClipboardFormatA(kFormatName);
      e2e::HelperWindow();
    });

}  // namespace
