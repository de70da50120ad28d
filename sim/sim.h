// scopesim's parts and the state they share. One thread; every window
// procedure runs on it.
#pragma once
#include <windows.h>

namespace sim {

// Command-line options (options.cpp).
struct Options {
  const char* log = nullptr;
  int front = 0;  // index into kFronts
  int level = 128;
  bool copy = false, dialog = true, updBelowBand = false, secondMain = false;
  const char* boxText = "";
  DWORD hangMs = 0;
  // Faults (faults.cpp): stop answering after a while, a front button that
  // ignores presses, a dialog without its "Upd" buttons or its text boxes,
  // a CH1 frame without its front button.
  DWORD hangAfterMs = 0;
  bool frontIgnoresPresses = false, noUpd = false, noLevelBox = false, noFrontButton = false;
  DWORD copyEveryMs = 0;  // stream: a capture every so many ms (0: no stream)
  DWORD copyCount = 0;    // captures in the stream (0: no end)
  bool copyWhenTaken = false;  // the next capture only once the last was taken
};
extern Options g_opt;
// Reads the command line into g_opt: kRun, or kHelp for --help, or
// kRefused with the word refused and why (an unknown option: "is not an
// option"; one without its value: "needs a value").
enum class Parsed { kRun, kHelp, kVersion, kRefused };
Parsed ParseOptions(int argc, char** argv, const char** refused, const char** why);
// Shows kUsage (usage_text.h) where the person who started scopesim sees
// it (usage.cpp), after "scopesim: '<refused>' <why>" when a word was
// refused (then on stderr or as an error box).
void ShowUsage(const char* refused, const char* why);
// Shows a text where the person who started scopesim sees it (the same
// places as the usage: given handles, the parent's console, a message box).
void ShowText(const char* text, bool error);

// The application's state.
extern const char* const kFronts[3];  // the front button's captions
extern HINSTANCE g_instance;
extern HWND g_main, g_dialog, g_frontButton, g_box, g_status;
extern int g_front;  // index into kFronts
extern int g_level;  // trigger level 0..255
extern int g_phase;  // animation phase of the waveform
extern UINT g_format;  // the registered clipboard format of captures

// The controls: ids, what they act on, and the log (controls.cpp).
enum ControlId {
  kFrontButton = 100, kCh2Button, kCopyButton, kSecondFront, kSettingsButton,
  kUpdDecoyHigh = 200, kUpd, kUpdDecoyLow, kUpdDecoyFourth,
  kBoxDecoyHigh = 300, kBox, kBoxDecoyLow, kBoxDecoyFourth,
};
void Log(const char* format, ...);
void Act(int id);  // the control's action: step the front, take the level, copy, ...
bool RegisterControlClasses();  // ThunderRT5CommandButton and ThunderRT5TextBox

// Windows and their layout (windows.cpp).
bool RegisterFormClasses();  // ThunderRT5Form and ThunderRT5Frame
void CreateWindows();
void ShowSettingsDialog();  // creates it when it was never shown

// Faults asked for on the command line (faults.cpp): their options, and
// the ones that start with the application.
bool ParseFaultOption(const char* option, const char* next, int* i);
void StartFaults();

// The waveform and the capture record (waveform.cpp).
void DrawScope(HDC dc, const RECT& area);
void CopyCapture();
// One capture of the stream (timer kStreamTimer): sequence number `seq`.
constexpr UINT_PTR kStreamTimer = 2;
void StreamTick();

}  // namespace sim
