// End-to-end scenarios of scopetrig.exe: this program answers the console's
// dialog as a user would (typing, Enter, OK, Escape, closing it), reads
// its error boxes, and checks through the substitute oscilloscope
// application's log what was applied.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "debug_listener.h"
#include "e2e_util.h"
#include "include/scopedrive.h"
#include "prompt.h"
#include "scenario.h"

namespace {

const char kPrompt[] = "Trigger Level:0-255. '/,\\,X'-Front.  'C'-Cancel";

using e2e::Answer;
using e2e::How;
using e2e::Sim;
using e2e::StartSim;
using e2e::StopSim;

using e2e::FieldText;

// The rectangle of a child in its parent's client coordinates.
RECT ClientRect(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

void CheckDialogLayout(HWND d, DWORD threadId) {
  RECT r;
  GetWindowRect(d, &r);
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  E2E_EQ(RectText(r), RectText(RECT{cx / 2 - 150, cy / 2 - 65, cx / 2 + 150, cy / 2 + 65}),
         "dialog outer rectangle");
  const LONG style = GetWindowLongA(d, GWL_STYLE);
  E2E_CHECK((style & WS_CAPTION) == WS_CAPTION, "title bar");
  E2E_CHECK(!(style & (WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)),
            "no system menu, boxes or sizing border");
  HWND prompt = FindWindowExA(d, nullptr, "Static", nullptr);
  HWND edit = e2e::AnswerField(d);
  HWND ok = FindWindowExA(d, nullptr, "Button", "OK");
  E2E_CHECK(prompt && edit && ok, "prompt, field and OK button");
  if (!(prompt && edit && ok)) return;
  char text[256];
  GetWindowTextA(prompt, text, sizeof text);
  E2E_EQ(std::string(text), std::string(kPrompt), "prompt line");
  E2E_EQ(RectText(ClientRect(prompt)), std::string("10,10 280x22"), "prompt rectangle");
  E2E_EQ(RectText(ClientRect(edit)), std::string("10,32 275x21"), "field rectangle");
  E2E_EQ(RectText(ClientRect(ok)), std::string("110,67 80x25"), "OK rectangle");
  E2E_CHECK(GetWindowLongA(prompt, GWL_STYLE) & SS_LEFTNOWORDWRAP, "prompt is cut, not wrapped");
  E2E_CHECK(GetWindowLongA(edit, GWL_STYLE) & ES_AUTOHSCROLL, "field scrolls sideways");
  E2E_CHECK(!(GetWindowLongA(edit, GWL_STYLE) & ES_MULTILINE), "single-line field");
  E2E_CHECK(GetWindowLongA(edit, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, "sunken field");
  E2E_CHECK((GetWindowLongA(ok, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON, "OK is the default button");
  // Caret at the end of "128", nothing selected, focus in the field.
  const DWORD sel = static_cast<DWORD>(SendMessageA(edit, EM_GETSEL, 0, 0));
  E2E_EQ(static_cast<int>(LOWORD(sel)) * 1000 + HIWORD(sel), 3003, "selection start*1000+end");
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  E2E_CHECK(GetGUIThreadInfo(threadId, &info), "GetGUIThreadInfo");
  E2E_CHECK(info.hwndFocus == edit, "the field has the focus");
  E2E_CHECK(info.hwndActive == d, "the dialog is active");
  E2E_CHECK(GetForegroundWindow() == d, "the dialog is in the foreground");
}

DWORD ThreadOf(HWND w) { return GetWindowThreadProcessId(w, nullptr); }

void WithTheApplication() {
  Sim sim = StartSim("--front /");
  e2e::Process p = e2e::Start(e2e::g_folders.dist + "\\scopetrig.exe", "", e2e::g_folders.dist);
  HWND d = e2e::WaitPrompt(p);
  E2E_CHECK(d != nullptr, "first dialog");
  if (!d) {
    e2e::Kill(p);
    StopSim(sim);
    return;
  }
  CheckDialogLayout(d, ThreadOf(d));
  E2E_EQ(FieldText(d), std::string("128"), "first default");

  // "5" typed after the default gives 1285, whose low 8 bits are 5.
  PostMessageA(e2e::AnswerField(d), WM_CHAR, '5', 0x00060001);
  // Answered once the field shows it: the bound only catches a hang.
  const DWORD typed = GetTickCount();
  while (FieldText(d) != "1285" && GetTickCount() - typed < e2e::Ms(10000)) e2e::Pause(10);
  Answer(d, nullptr, How::Enter);
  d = e2e::WaitPrompt(p, d);
  E2E_EQ(FieldText(d), std::string("1285"), "default after typing 5");

  Answer(d, "200", How::Enter);
  d = e2e::WaitPrompt(p, d);
  E2E_EQ(FieldText(d), std::string("200"), "default is the last answer");

  Answer(d, "x", How::Enter);           // "/" -> "X": two presses
  d = e2e::WaitPrompt(p, d);
  E2E_EQ(FieldText(d), std::string("x"), "default keeps the letter case");
  Answer(d, nullptr, How::Enter);       // "x" again: nothing to press
  d = e2e::WaitPrompt(p, d);

  Answer(d, "\\", How::OkButton);        // "X" -> "\": two presses
  d = e2e::WaitPrompt(p, d);
  Answer(d, "17", How::Escape);         // Escape: level 0, whatever was typed
  d = e2e::WaitPrompt(p, d);
  E2E_EQ(FieldText(d), std::string(""), "default after Escape");
  Answer(d, "99", How::Close);          // a close request: level 0 too
  d = e2e::WaitPrompt(p, d);

  Answer(d, "c", How::Enter);
  E2E_CHECK(e2e::NoBoxBeforeExit("Error", p), "no error box");
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code after c");
  E2E_LINES(sim.Applied(),
            (std::vector<std::string>{"APPLIED level 5", "APPLIED level 200", "APPLIED front \\",
                                      "APPLIED front X", "APPLIED front /", "APPLIED front \\",
                                      "APPLIED level 0", "APPLIED level 0"}),
            "what the application applied");
  StopSim(sim);
}

void WithoutTheApplication() {
  e2e::Process p = e2e::Start(e2e::g_folders.dist + "\\scopetrig.exe", "", e2e::g_folders.dist);
  HWND d = e2e::WaitPrompt(p);
  Answer(d, "200", How::Enter);
  E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Controls not Found"), "level");
  d = e2e::WaitPrompt(p, d);
  E2E_EQ(FieldText(d), std::string("200"), "same answer offered again");
  Answer(d, "/", How::Enter);
  E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Controls not Found"), "front");
  d = e2e::WaitPrompt(p, d);
  Answer(d, "C", How::Enter);
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
}

void LibraryWithoutExports() {
  const std::string folder = e2e::StageFolder(
      "noexports", {{e2e::g_folders.dist + "\\scopetrig.exe", "scopetrig.exe"},
                    {e2e::g_folders.fixtures + "\\noexports.dll", SCOPEDRIVE_DLL_NAME}});
  Sim sim = StartSim("");
  e2e::Process p = e2e::Start(folder + "\\scopetrig.exe", "", folder);
  HWND d = e2e::WaitPrompt(p);
  for (const char* answer : {"X", "128"}) {
    Answer(d, answer, How::Enter);
    E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Controls not Found"), answer);
    d = e2e::WaitPrompt(p, d);
  }
  Answer(d, "c", How::Enter);
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  E2E_EQ(sim.Applied().size(), std::size_t{0}, "nothing applied");
  StopSim(sim);
}

void MissingLibrary() {
  const std::string folder =
      e2e::StageFolder("lonelytrig", {{e2e::g_folders.dist + "\\scopetrig.exe", "scopetrig.exe"}});
  e2e::Process p = e2e::Start(folder + "\\scopetrig.exe", "", folder);
  E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Error Open scopedrive.dll"), "error box");
  E2E_CHECK(e2e::NoBoxBeforeExit(e2e::kPromptTitle, p), "no dialog");
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
}

void PlantedLibraryIsNotLoaded() {
  e2e::CheckPlantedLibraryRefused("scopetrig.exe", SCOPEDRIVE_DLL_NAME, "recdrive.dll");
}

// Starts the console beside the recording stand-in of scopedrive.dll.
e2e::Process StartWithRecorder(const std::string& folderName) {
  const std::string folder = e2e::StageFolder(
      folderName, {{e2e::g_folders.dist + "\\scopetrig.exe", "scopetrig.exe"},
                   {e2e::g_folders.fixtures + "\\recdrive.dll", SCOPEDRIVE_DLL_NAME}});
  return e2e::Start(folder + "\\scopetrig.exe", "", folder);
}

void ArgumentsPassedUnchanged() {
  e2e::Recording rec(e2e::g_folders.scratch + "\\console-calls.log");
  e2e::Process p = StartWithRecorder("console-rec");
  HWND d = e2e::WaitPrompt(p);
  for (const char* answer : {"300", "-5", "/", "\\", "x", "", "  +42abc", "2147483648"}) {
    Answer(d, answer, How::Enter);
    d = e2e::WaitPrompt(p, d);
  }
  Answer(d, "C", How::Enter);
  E2E_CHECK(e2e::NoBoxBeforeExit("Error", p), "no error box");
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  E2E_LINES(rec.Calls(),
            (std::vector<std::string>{"SetTriggerLevel 300", "SetTriggerLevel -5",
                                      "SetTriggerFront 1", "SetTriggerFront 2",
                                      "SetTriggerFront 3", "SetTriggerLevel 0",
                                      "SetTriggerLevel 42", "SetTriggerLevel -2147483648"}),
            "calls as received by the library");
}

// An answer longer than the field's typing limit (another program can set
// it) is applied as read, and the next prompt opens holding it whole.
void LongAnswerIsKept() {
  e2e::Recording rec(e2e::g_folders.scratch + "\\console-long.log");
  e2e::Process p = StartWithRecorder("console-long");
  HWND d = e2e::WaitPrompt(p);
  const std::string answer = "42" + std::string(39998, 'a');
  Answer(d, answer.c_str(), How::Enter);
  d = e2e::WaitPrompt(p, d);
  E2E_CHECK(d != nullptr, "the next prompt opens");
  if (d == nullptr) return e2e::Kill(p);
  E2E_CHECK(e2e::AnswerField(d) != nullptr, "with its answer field");
  E2E_EQ(FieldText(d).size(), answer.size(), "the field holds the whole answer");
  E2E_CHECK(FieldText(d) == answer, "the field holds the answer as given");
  Answer(d, "c", How::Enter);
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  E2E_LINES(rec.Calls(), std::vector<std::string>{"SetTriggerLevel 42"}, "applied as read");
}

// When the dialog cannot be made (its answer field refused by a window-
// creation hook in the stand-in library), the console says so in an error
// box and ends; the trace line it writes first must not hold that box up,
// whatever listens to the debug-string channel: a viewer that reads gets
// the line, one that never reads or a writer that holds "DBWinMutex" costs
// a bounded wait. OutputDebugString would have waited 10 s for the frozen
// viewer and for ever for the mutex: the ceiling below only catches that.
void DialogFailureIsReportedPromptly() {
  const std::string other = e2e::AnotherDebugListener();
  if (!other.empty()) {
    GTEST_SKIP() << other;
  }
  const std::string folder = e2e::StageFolder(
      "console-nodialog", {{e2e::g_folders.dist + "\\scopetrig.exe", "scopetrig.exe"},
                           {e2e::g_folders.fixtures + "\\cbthook.dll", SCOPEDRIVE_DLL_NAME}});
  const std::string traceLine =
      "scopetrig: the input dialog's controls could not be made or filled";
  struct Case {
    const char* label;
    e2e::Listener listener;
    bool holdMutex;
  };
  for (const Case& c : {Case{"reading", e2e::Listener::Reading, false},
                        Case{"never_reading", e2e::Listener::NeverReading, false},
                        Case{"mutex_held", e2e::Listener::Reading, true}}) {
    const std::string label = c.label;
    E2E_CHECK(e2e::StartDebugListener(c.listener), label + ": listen to the debug-string channel");
    e2e::TakeDebugLines("");  // before the mutex is held: it waits for the mutex
    std::unique_ptr<e2e::ChannelMutexHolder> holder;
    if (c.holdMutex) {
      holder = std::make_unique<e2e::ChannelMutexHolder>();
      E2E_CHECK(holder->holding(), label + ": hold DBWinMutex");
    }
    const DWORD start = GetTickCount();
    e2e::Process p = e2e::Start(folder + "\\scopetrig.exe", "", folder);
    // Waits well past the ceiling, so that a slow box is measured, not
    // only missed.
    HWND box = e2e::WaitForBox("Error", p.id, 15000);
    const DWORD ms = GetTickCount() - start;
    ::testing::Test::RecordProperty(label + "_until_the_error_box_ms", static_cast<int>(ms));
    std::printf("    %s: the error box after %lu ms\n", label.c_str(),
                static_cast<unsigned long>(ms));
    E2E_CHECK(box != nullptr, label + ": an error box");
    E2E_CHECK(e2e::NoBox(e2e::kPromptTitle, p.id, 0), label + ": no dialog");
    if (box != nullptr) {
      E2E_CHECK(ms < e2e::Ms(5000), label + ": the box came after " + std::to_string(ms) + " ms");
      E2E_EQ(e2e::BoxText(box), std::string("The input dialog cannot be opened"), label);
      e2e::DismissBox(box);
      E2E_EQ(e2e::WaitExit(p), 0L, label + ": exit code");
    }
    e2e::Kill(p);  // only when it did not end
    holder.reset();
    // With the mutex held the line is dropped, and no later line counts it.
    if (c.listener == e2e::Listener::Reading && !c.holdMutex) {
      E2E_LINES(e2e::TakeDebugLines("scopetrig: "), std::vector<std::string>{traceLine},
                label + ": the trace line");
    }
    e2e::StopDebugListener();
  }
}

const bool registered = e2e::RegisterScenarios(
    "Console",
    {
        {"AnswersAreAppliedToTheRunningApplication", WithTheApplication},
        {"ControlsNotFound", WithoutTheApplication},
        {"ALibraryWithoutTheExports", LibraryWithoutExports},
        {"ScopedriveMissing", MissingLibrary},
        {"APlantedScopedriveIsNotLoaded", PlantedLibraryIsNotLoaded},
        {"WhatTheConsolePassesToTheLibrary", ArgumentsPassedUnchanged},
        {"A40000CharacterAnswerIsKeptWhole", LongAnswerIsKept},
        {"ADialogThatCannotOpenIsReportedPromptly", DialogFailureIsReportedPromptly},
    });

}  // namespace
