// End-to-end scenarios of scopedrive.dll against the substitute
// oscilloscope application: this program loads the library, runs scopesim
// with a message log, calls the exports and compares what scopesim's
// controls received.
// Usage: e2e_drive <folder with scopedrive.dll and scopesim.exe> <scratch folder>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

std::string g_dist, g_scratch;
HMODULE g_lib;
int g_run = 0;

using Export = int(WINAPI*)(int);
int Call(const char* name, int arg) {
  auto fn = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddress(g_lib, name)));
  E2E_CHECK(fn != nullptr, std::string("export ") + name);
  return fn ? fn(arg) : -999;
}

using e2e::Sim;
using e2e::StopSim;

Sim StartSim(const std::string& options) {
  return e2e::StartSim(g_dist, g_scratch + "\\sim" + std::to_string(++g_run) + ".log", options);
}

std::vector<std::string> LevelSequence(const std::string& text, const std::string& applied) {
  return {"MSG box WM_SETFOCUS 1 0",    "MSG box WM_SETTEXT 0 " + text, "MSG box WM_KILLFOCUS 1 0",
          "MSG upd WM_SETFOCUS 1 0",    "MSG upd BM_SETSTATE 1 0",      applied,
          "MSG upd WM_KILLFOCUS 1 0"};
}

std::vector<std::string> FrontPress(const char* newFront) {
  return {"MSG front WM_SETFOCUS 1 0", "MSG front BM_SETSTATE 1 0",
          std::string("APPLIED front ") + newFront, "MSG front WM_KILLFOCUS 1 0"};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

int Levels() {
  e2e::Begin("levels are written into the level box and taken with Upd");
  Sim sim = StartSim("");
  E2E_EQ(Call("SetTriggerLevel", 200), 1, "SetTriggerLevel(200)");
  E2E_EQ(Call("SetTriggerLevel", -1), 1, "SetTriggerLevel(-1)");
  E2E_EQ(Call("SetTriggerLevel", 1000), 1, "SetTriggerLevel(1000)");
  E2E_LINES(sim.Received(),
            Join({LevelSequence("200", "APPLIED level 200"), LevelSequence("255", "APPLIED level 255"),
                  LevelSequence("232", "APPLIED level 232")}),
            "messages received, decoys untouched");
  StopSim(sim);
  return e2e::End();
}

int Fronts() {
  e2e::Begin("fronts step the front button forward");
  Sim sim = StartSim("--front /");
  E2E_EQ(Call("SetTriggerFront", 1), 1, "front / while / is shown");
  E2E_EQ(sim.Received().size(), std::size_t{0}, "nothing sent");
  E2E_EQ(Call("SetTriggerFront", 3), 1, "front X");
  E2E_EQ(Call("SetTriggerFront", 2), 1, "front \\ from X");
  E2E_EQ(Call("SetTriggerFront", 257), 1, "front 257 = /");
  E2E_LINES(sim.Received(),
            Join({FrontPress("\\"), FrontPress("X"), FrontPress("/"), FrontPress("\\"),
                  FrontPress("X"), FrontPress("/")}),
            "presses");
  StopSim(sim);
  return e2e::End();
}

int MissingControls() {
  e2e::Begin("missing or misplaced controls give 0 and send nothing");
  Sim below = StartSim("--upd-below-band");
  E2E_EQ(Call("SetTriggerLevel", 5), 0, "Upd below the band");
  E2E_EQ(below.Received().size(), std::size_t{0}, "nothing sent");
  StopSim(below);
  Sim noDialog = StartSim("--no-dialog --front X");
  E2E_EQ(Call("SetTriggerLevel", 5), 0, "no settings dialog");
  E2E_EQ(Call("SetTriggerFront", 1), 1, "the front still works");
  E2E_LINES(noDialog.Received(), FrontPress("/"), "only the front press");
  StopSim(noDialog);
  // The main window recorded above is gone: searching under it finds nothing.
  E2E_EQ(Call("SetTriggerFront", 2), 0, "after the application closed");
  E2E_EQ(Call("SetTriggerLevel", 2), 0, "level after the application closed");
  return e2e::End();
}

BOOL CALLBACK FirstMatch(HWND w, LPARAM param) {
  char text[100] = {0};
  GetWindowTextA(w, text, sizeof text);
  if (std::strncmp(text, "VARNIK digital oscilloscope", 27) != 0) return TRUE;
  *reinterpret_cast<HWND*>(param) = w;
  return FALSE;
}

int TwoMainWindows() {
  e2e::Begin("of two main windows the first in enumeration order is worked");
  Sim sim = StartSim("--front / --second-main");
  HWND first = nullptr;
  EnumWindows(FirstMatch, reinterpret_cast<LPARAM>(&first));
  char title[100] = {0};
  GetWindowTextA(first, title, sizeof title);
  const bool secondFirst = std::string(title).find("second") != std::string::npos;
  E2E_EQ(Call("SetTriggerFront", 2), 1, "front \\");
  const std::vector<std::string> expected =
      secondFirst ? std::vector<std::string>{"MSG second-front WM_SETFOCUS 1 0",
                                             "MSG second-front BM_SETSTATE 1 0",
                                             "DECOY second-front pressed",
                                             "MSG second-front WM_KILLFOCUS 1 0"}
                  : FrontPress("\\");
  E2E_LINES(sim.Received(), expected, std::string("pressed in '") + title + "'");
  StopSim(sim);
  return e2e::End();
}

int HungApplication() {
  e2e::Begin("an application that stops answering does not hang the caller");
  Sim sim = StartSim("--hang-ms 9000");
  E2E_EQ(Call("SetTriggerFront", 3), 0, "front while the button does not answer");
  Sleep(e2e::Ms(4500));  // let scopesim finish the message it was stuck in
  E2E_LINES(sim.Received(), std::vector<std::string>{"MSG front WM_SETFOCUS 1 0"},
            "only the first message of the sequence was sent");
  StopSim(sim);
  return e2e::End();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: e2e_drive <dist folder> <scratch folder>\n");
    return 2;
  }
  std::printf("driver built for %d-bit Windows\n", static_cast<int>(sizeof(void*) * 8));
  g_dist = argv[1];
  g_scratch = argv[2];
  g_lib = LoadLibraryA((g_dist + "\\scopedrive.dll").c_str());
  if (!g_lib) {
    std::printf("cannot load scopedrive.dll from %s\n", g_dist.c_str());
    return 1;
  }
  e2e::Begin("no application running");
  E2E_EQ(Call("SetTriggerFront", 1), 0, "front without the application");
  E2E_EQ(Call("SetTriggerLevel", 1), 0, "level without the application");
  e2e::End();
  Levels();
  Fronts();
  MissingControls();
  TwoMainWindows();
  HungApplication();
  FreeLibrary(g_lib);
  std::printf("%d failure(s)\n", e2e::g_failures);
  return e2e::g_failures == 0 ? 0 : 1;
}
