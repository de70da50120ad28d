// End-to-end scenarios of scopetrig.exe: this program answers the console's
// dialog as a user would (typing, Enter, OK, Escape, closing it), reads
// its error boxes, and checks through the substitute oscilloscope
// application's log what was applied.
// Usage: e2e_console <dist folder> <scratch folder> <fixtures folder>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

std::string g_dist, g_scratch, g_fixtures;
const char kTitle[] = "Varnik Trigger Level";
const char kPrompt[] = "Trigger Level:0-255. '/,\\,X'-Front.  'C'-Cancel";

using e2e::Sim;
using e2e::StopSim;

Sim StartSim(const std::string& options) {
  return e2e::StartSim(g_dist, g_scratch + "\\console-sim.log", options);
}

// Waits for the console's dialog (a new one, not `previous`).
HWND WaitDialog(const e2e::Process& p, HWND previous = nullptr) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < e2e::Ms(30000)) {
    HWND d = e2e::WaitForBox(kTitle, p.id, 200);
    if (d && d != previous && IsWindow(d)) {
      Sleep(30);
      return d;
    }
    Sleep(10);
  }
  return nullptr;
}

HWND Edit(HWND dialog) { return FindWindowExA(dialog, nullptr, "Edit", nullptr); }

std::string FieldText(HWND dialog) {
  char text[512] = {0};
  SendMessageA(Edit(dialog), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

void WaitGone(HWND w) {
  const DWORD start = GetTickCount();
  while (IsWindow(w) && GetTickCount() - start < e2e::Ms(5000)) Sleep(10);
}

enum class How { Enter, OkButton, Escape, Close };

// Replaces the field's text (as if the user had cleared it and typed) and
// ends the dialog the given way.
void Answer(HWND dialog, const char* text, How how) {
  HWND edit = Edit(dialog);
  if (text) SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  switch (how) {
    case How::Enter:
      PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
      PostMessageA(edit, WM_KEYUP, VK_RETURN, 0xC01C0001);
      break;
    case How::OkButton:
      PostMessageA(FindWindowExA(dialog, nullptr, "Button", "OK"), BM_CLICK, 0, 0);
      break;
    case How::Escape:
      PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      PostMessageA(edit, WM_KEYUP, VK_ESCAPE, 0xC0010001);
      break;
    case How::Close:
      PostMessageA(dialog, WM_CLOSE, 0, 0);
      break;
  }
  WaitGone(dialog);
}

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
  HWND edit = Edit(d);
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

int WithTheApplication() {
  e2e::Begin("answers applied to the running application");
  Sim sim = StartSim("--front /");
  e2e::Process p = e2e::Start(g_dist + "\\scopetrig.exe", "", g_dist);
  HWND d = WaitDialog(p);
  E2E_CHECK(d != nullptr, "first dialog");
  if (!d) {
    e2e::Kill(p);
    StopSim(sim);
    return e2e::End();
  }
  CheckDialogLayout(d, ThreadOf(d));
  E2E_EQ(FieldText(d), std::string("128"), "first default");

  // "5" typed after the default gives 1285, whose low 8 bits are 5.
  PostMessageA(Edit(d), WM_CHAR, '5', 0x00060001);
  Sleep(100);
  Answer(d, nullptr, How::Enter);
  d = WaitDialog(p, d);
  E2E_EQ(FieldText(d), std::string("1285"), "default after typing 5");

  Answer(d, "200", How::Enter);
  d = WaitDialog(p, d);
  E2E_EQ(FieldText(d), std::string("200"), "default is the last answer");

  Answer(d, "x", How::Enter);           // "/" -> "X": two presses
  d = WaitDialog(p, d);
  E2E_EQ(FieldText(d), std::string("x"), "default keeps the letter case");
  Answer(d, nullptr, How::Enter);       // "x" again: nothing to press
  d = WaitDialog(p, d);

  Answer(d, "\\", How::OkButton);        // "X" -> "\": two presses
  d = WaitDialog(p, d);
  Answer(d, "17", How::Escape);         // Escape: level 0, whatever was typed
  d = WaitDialog(p, d);
  E2E_EQ(FieldText(d), std::string(""), "default after Escape");
  Answer(d, "99", How::Close);          // a close request: level 0 too
  d = WaitDialog(p, d);
  E2E_CHECK(e2e::NoBox("Error", p.id, 200), "no error box");

  Answer(d, "c", How::Enter);
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code after c");
  E2E_LINES(sim.Applied(),
            (std::vector<std::string>{"APPLIED level 5", "APPLIED level 200", "APPLIED front \\",
                                      "APPLIED front X", "APPLIED front /", "APPLIED front \\",
                                      "APPLIED level 0", "APPLIED level 0"}),
            "what the application applied");
  StopSim(sim);
  return e2e::End();
}

int WithoutTheApplication() {
  e2e::Begin("controls not found");
  e2e::Process p = e2e::Start(g_dist + "\\scopetrig.exe", "", g_dist);
  HWND d = WaitDialog(p);
  Answer(d, "200", How::Enter);
  E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Controls not Found"), "level");
  d = WaitDialog(p, d);
  E2E_EQ(FieldText(d), std::string("200"), "same answer offered again");
  Answer(d, "/", How::Enter);
  E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Controls not Found"), "front");
  d = WaitDialog(p, d);
  Answer(d, "C", How::Enter);
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  return e2e::End();
}

int LibraryWithoutExports() {
  e2e::Begin("scopedrive.dll without the exports");
  const std::string folder = g_scratch + "\\noexports";
  CreateDirectoryA(folder.c_str(), nullptr);
  E2E_CHECK(CopyFileA((g_dist + "\\scopetrig.exe").c_str(), (folder + "\\scopetrig.exe").c_str(), FALSE),
            "copy console");
  E2E_CHECK(CopyFileA((g_fixtures + "\\noexports.dll").c_str(), (folder + "\\scopedrive.dll").c_str(),
                      FALSE),
            "copy stand-in library");
  Sim sim = StartSim("");
  e2e::Process p = e2e::Start(folder + "\\scopetrig.exe", "", folder);
  HWND d = WaitDialog(p);
  for (const char* answer : {"X", "128"}) {
    Answer(d, answer, How::Enter);
    E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Controls not Found"), answer);
    d = WaitDialog(p, d);
  }
  Answer(d, "c", How::Enter);
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  E2E_EQ(sim.Applied().size(), std::size_t{0}, "nothing applied");
  StopSim(sim);
  return e2e::End();
}

int MissingLibrary() {
  e2e::Begin("scopedrive.dll missing");
  const std::string folder = g_scratch + "\\lonelytrig";
  CreateDirectoryA(folder.c_str(), nullptr);
  E2E_CHECK(CopyFileA((g_dist + "\\scopetrig.exe").c_str(), (folder + "\\scopetrig.exe").c_str(), FALSE),
            "copy console");
  e2e::Process p = e2e::Start(folder + "\\scopetrig.exe", "", folder);
  E2E_EQ(e2e::TakeBox("Error", p.id), std::string("Error Open scopedrive.dll"), "error box");
  E2E_CHECK(e2e::NoBox(kTitle, p.id, 300), "no dialog");
  E2E_EQ(e2e::WaitExit(p), 0L, "exit code");
  return e2e::End();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::printf("usage: e2e_console <dist folder> <scratch folder> <fixtures folder>\n");
    return 2;
  }
  std::printf("driver built for %d-bit Windows\n", static_cast<int>(sizeof(void*) * 8));
  g_dist = argv[1];
  g_scratch = argv[2];
  g_fixtures = argv[3];
  WithTheApplication();
  WithoutTheApplication();
  LibraryWithoutExports();
  MissingLibrary();
  std::printf("%d failure(s)\n", e2e::g_failures);
  return e2e::g_failures == 0 ? 0 : 1;
}
