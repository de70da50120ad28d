// End-to-end scenarios of scopedrive.dll against the substitute
// oscilloscope application: this program loads the library, runs scopesim
// with a message log, calls the exports and compares what scopesim's
// controls received.
// It also listens to the library's diagnostic trace.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "debug_listener.h"
#include "e2e_util.h"
#include "include/scopedrive.h"
#include "scenario.h"
#include "sim/simlog.h"

namespace {

// Filled by the setup function registered at the end of the file. Call looks its exports up in
// this module, so a scenario relies on that setup having run.
HMODULE g_lib;

// Both exports take and return one 32-bit integer.
static_assert(std::is_same_v<SetTriggerFrontProc, SetTriggerLevelProc>);
// Looks the export up by name on each call and uses one function type for both, which the
// assertion above makes valid. A failed lookup gives -999, which differs from the 0 and 1 the
// scenarios expect, so the comparison fails instead of a null pointer being called.
int Call(const char* name, int arg) {
  auto fn = e2e::Export<SetTriggerLevelProc>(g_lib, name);
  return fn ? fn(arg) : -999;
}

// Returns once scopesim has handled everything sent to it so far (a
// message it was stuck in, and the ones queued behind it).
void WaitUntilAnswering() {
  HWND main = FindWindowA("ThunderRT5Form", simlog::kMainTitle);
  DWORD_PTR answer = 0;
  // WM_NULL asks for no action, so a reply shows only that the window's thread is handling
  // messages again. The 30000 ms limit has to outlast the 9000 ms hang that the scenarios ask for.
  E2E_CHECK(main != nullptr && SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL,
                                                   e2e::Ms(30000), &answer) != 0,
            "scopesim answers again");
}

using e2e::Sim;
using e2e::StartSim;
using e2e::StopSim;

// One successful level call: the text is written while the box has the focus, then Upd is pressed.
// The applied line comes before Upd loses the focus, so the order of effect and message is checked
// as well.
std::vector<std::string> LevelSequence(const std::string& text, const std::string& applied) {
  return {"MSG box WM_SETFOCUS 1 0",    "MSG box WM_SETTEXT 0 " + text, "MSG box WM_KILLFOCUS 1 0",
          "MSG upd WM_SETFOCUS 1 0",    "MSG upd BM_SETSTATE 1 0",      applied,
          "MSG upd WM_KILLFOCUS 1 0"};
}

// newFront is the front reached by this press, not the one shown before it.
std::vector<std::string> FrontPress(const char* newFront) {
  return {"MSG front WM_SETFOCUS 1 0", "MSG front BM_SETSTATE 1 0",
          std::string("APPLIED front ") + newFront, "MSG front WM_KILLFOCUS 1 0"};
}

// Keeps the order of the parts, so that the log of several calls can be compared as one sequence.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void Levels() {
  Sim sim = StartSim("");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERLEVEL_NAME, 200), 1, "SetTriggerLevel(200)");
  // Levels outside 0 to 255 are accepted and reduced to their low eight bits: -1 becomes 255, and
  // 1000 = 3 * 256 + 232 becomes 232.
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERLEVEL_NAME, -1), 1, "SetTriggerLevel(-1)");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERLEVEL_NAME, 1000), 1, "SetTriggerLevel(1000)");
  E2E_LINES(sim.Received(),
            Join({LevelSequence("200", "APPLIED level 200"), LevelSequence("255", "APPLIED level 255"),
                  LevelSequence("232", "APPLIED level 232")}),
            "messages received, decoys untouched");
  StopSim(sim);
}

void Fronts() {
  Sim sim = StartSim("--front /");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERFRONT_NAME, 1), 1, "front / while / is shown");
  E2E_EQ(sim.Received().size(), std::size_t{0}, "nothing sent");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERFRONT_NAME, 3), 1, "front X");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERFRONT_NAME, 2), 1, "front \\ from X");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERFRONT_NAME, 257), 1, "front 257 = /");
  // Three calls of two presses each; the first call, for the front already shown, adds none.
  E2E_LINES(sim.Received(),
            Join({FrontPress("\\"), FrontPress("X"), FrontPress("/"), FrontPress("\\"),
                  FrontPress("X"), FrontPress("/")}),
            "presses");
  StopSim(sim);
}

void MissingControls() {
  Sim below = StartSim("--upd-below-band");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERLEVEL_NAME, 5), 0, "Upd below the band");
  // An empty log shows that the level is not even typed into the box when no usable Upd button can
  // follow it.
  E2E_EQ(below.Received().size(), std::size_t{0}, "nothing sent");
  StopSim(below);
  // Starting at X puts / one step away, so a single press is expected below.
  Sim noDialog = StartSim("--no-dialog --front X");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERLEVEL_NAME, 5), 0, "no settings dialog");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERFRONT_NAME, 1), 1, "the front still works");
  E2E_LINES(noDialog.Received(), FrontPress("/"), "only the front press");
  StopSim(noDialog);
  // The main window recorded above is gone: searching under it finds nothing.
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERFRONT_NAME, 2), 0, "after the application closed");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERLEVEL_NAME, 2), 0, "level after the application closed");
}

// The substitute itself: closing its settings dialog (Alt+F4 sends the
// same WM_CLOSE) hides it and the application goes on; "Settings..."
// shows it again, and levels work as before.
void SubstituteDialogCanBeReopened() {
  Sim sim = StartSim("");
  HWND dialog = FindWindowA("ThunderRT5Form", "Device Ch1 setting");
  E2E_CHECK(dialog != nullptr && IsWindowVisible(dialog), "the dialog is shown at start");
  PostMessageA(dialog, WM_CLOSE, 0, 0);
  // The close message was posted, not sent, so its effect has to be waited for. IsWindowVisible is
  // also false for a destroyed window; IsWindow tells hiding from destruction.
  E2E_CHECK(e2e::WaitUntil([&] { return !IsWindowVisible(dialog); }) && IsWindow(dialog),
            "closed: hidden");
  HWND main = FindWindowA("ThunderRT5Form", simlog::kMainTitle);
  E2E_CHECK(main != nullptr, "the application runs on");
  HWND settings = FindWindowExA(main, nullptr, "Button", "Settings...");
  E2E_CHECK(settings != nullptr, "a Settings... button");
  if (settings) SendMessageA(settings, BM_CLICK, 0, 0);
  // Waiting on the old handle shows that the same window came back, not a new one.
  E2E_CHECK(e2e::WaitUntil([&] { return IsWindowVisible(dialog) != FALSE; }), "shown again");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERLEVEL_NAME, 99), 1, "a level afterwards");
  E2E_LINES(sim.Applied(), std::vector<std::string>{"APPLIED level 99"}, "applied");
  StopSim(sim);
}

void TwoMainWindows() {
  Sim sim = StartSim("--front / --second-main");
  // Which of the two windows comes first is not fixed, so the scenario asks before the call and
  // derives the expected log from the answer.
  const HWND first = e2e::FirstApplicationWindow();
  char title[100] = {0};
  GetWindowTextA(first, title, sizeof title);
  const bool secondFirst = std::string(title).find("second") != std::string::npos;
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERFRONT_NAME, 2), 1, "front \\");
  // The second window's button logs a DECOY line where the real one logs APPLIED; the messages
  // around it are the same.
  const std::vector<std::string> expected =
      secondFirst ? std::vector<std::string>{"MSG second-front WM_SETFOCUS 1 0",
                                             "MSG second-front BM_SETSTATE 1 0",
                                             "DECOY second-front pressed",
                                             "MSG second-front WM_KILLFOCUS 1 0"}
                  : FrontPress("\\");
  E2E_LINES(sim.Received(), expected, std::string("pressed in '") + title + "'");
  StopSim(sim);
}

void HungApplication() {
  // The hang outlasts the 5000 ms that the library waits for one message, so the call gives up
  // while the button is still stuck.
  Sim sim = StartSim("--hang-ms 9000");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERFRONT_NAME, 3), 0, "front while the button does not answer");
  // The log must be read only after the hang: messages still queued behind it would be missing
  // from the log, and the check below would pass without proving anything.
  WaitUntilAnswering();
  E2E_LINES(sim.Received(), std::vector<std::string>{"MSG front WM_SETFOCUS 1 0"},
            "only the first message of the sequence was sent");
  StopSim(sim);
}

void NoApplication() {
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERFRONT_NAME, 1), 0, "front without the application");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERLEVEL_NAME, 1), 0, "level without the application");
}

// Matches a part anywhere in a line, so the text around it is free to differ. An empty list gives
// false.
bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// The trace tells which window was missing, misplaced or not answering.
void TraceSaysWhy() {
  E2E_LISTEN_OR_SKIP();
  // The result is dropped on purpose: lines traced by earlier scenarios must not satisfy the
  // checks below.
  e2e::TakeDebugLines("");
  Sim noDialog = StartSim("--no-dialog");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERLEVEL_NAME, 5), 0, "no settings dialog");
  auto lines = e2e::TakeDebugLines("scopedrive: ");
  E2E_CHECK(HasLine(lines, "no top-level window of class ThunderRT5Form titled \"Device Ch1 setting\""),
            "missing dialog:" + e2e::ShowLines(lines));
  StopSim(noDialog);

  Sim below = StartSim("--upd-below-band");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERLEVEL_NAME, 5), 0, "Upd below the band");
  lines = e2e::TakeDebugLines("scopedrive: ");
  // The dialog's top is 40 (scopesim puts it there): the band ends at 190,
  // and both "Upd" buttons lie lower.
  E2E_CHECK(HasLine(lines, "\"Upd\" ThunderRT5CommandButton candidates") &&
                HasLine(lines, "; band ends at 190; none lies above it"),
            "Upd outside the band:" + e2e::ShowLines(lines));
  StopSim(below);

  Sim hung = StartSim("--hang-ms 9000");
  E2E_EQ(Call(SCOPEDRIVE_SETTRIGGERFRONT_NAME, 3), 0, "front button not answering");
  lines = e2e::TakeDebugLines("scopedrive: ");
  // The simulator shows / at the start, and X lies two steps on, hence the 2 presses in the trace.
  E2E_CHECK(HasLine(lines, "shows \"/\", 2 presses for the wanted \"X\"") &&
                HasLine(lines, "did not handle WM_SETFOCUS within 5000 ms"),
            "hung control:" + e2e::ShowLines(lines));
  WaitUntilAnswering();
  StopSim(hung);
}

// Initialising this constant is what registers the scenarios, before main runs. The last argument
// is the setup that loads the library.
const bool registered = e2e::RegisterScenarios(
    "Drive",
    {
        {"NoApplication", NoApplication},
        {"LevelsAreWrittenAndTakenWithUpd", Levels},
        {"FrontsStepTheFrontButton", Fronts},
        {"MissingControlsGiveZeroAndSendNothing", MissingControls},
        {"TheFirstOfTwoMainWindowsIsWorked", TwoMainWindows},
        {"TheSubstitutesDialogCanBeReopened", SubstituteDialogCanBeReopened},
        {"AHungApplicationDoesNotHangTheCaller", HungApplication},
        {"TheTraceSaysWhy", TraceSaysWhy},
    },
    [] {
      g_lib = LoadLibraryA(e2e::Tool(SCOPEDRIVE_DLL_NAME).c_str());
      if (!g_lib) e2e::Fail(__FILE__, __LINE__, "cannot load scopedrive.dll from the tools folder");
    });

}  // namespace
