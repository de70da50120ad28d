// The oscilloscope control library's logic: find the oscilloscope
// application's windows and work its trigger controls with window
// messages. All platform work goes through WinPlatform, so the same logic
// runs over Win32 and over a simulated window system.
#pragma once
#include <cstdint>

namespace scope {

using Handle = std::uintptr_t;  // a window handle; 0 is none

struct Rect {
  std::int32_t left, top, right, bottom;
};

using EnumProc = int (*)(Handle window, std::intptr_t value, void* context);

// The platform operations the library uses, named after the Win32 calls,
// with what the logic relies on of each.
struct WinPlatform {
  // Calls proc(window, value, context) for each top-level window in the
  // platform's order until proc returns 0.
  int (*EnumWindows)(EnumProc proc, std::intptr_t value, void* context);
  // Writes the window's text, zero-terminated and cut to capacity - 1
  // characters. Result not examined.
  int (*GetWindowTextA)(Handle window, char* buffer, int capacity);
  // The next direct child of parent after `after` (0: the first) whose
  // class and text match; an empty caption matches only an empty text.
  Handle (*FindWindowExA)(Handle parent, Handle after, const char* className,
                          const char* caption);
  // A top-level window of that class and title, 0 when there is none.
  Handle (*FindWindowA)(const char* className, const char* title);
  // The window's rectangle in screen coordinates; 0 when it cannot be read.
  int (*GetWindowRect)(Handle window, Rect* rect);
  // Hands the message to the window and returns once it has been handled:
  // nonzero then; 0 when it could not be delivered or was not handled in
  // time (the application hangs or the window is gone).
  int (*SendMessageA)(Handle window, std::uint32_t message, std::uintptr_t wParam,
                      std::intptr_t lParam);
  // One line of the diagnostic trace; costs next to nothing when nobody
  // listens.
  void (*Trace)(const char* line);
};

// How long one message may take before the application is taken to have
// stopped answering. Generous: a busy application redraws its waveform.
constexpr std::uint32_t kMessageTimeoutMs = 5000;

constexpr std::uint32_t kWmSetFocus = 7;
constexpr std::uint32_t kWmKillFocus = 8;
constexpr std::uint32_t kWmSetText = 12;
constexpr std::uint32_t kBmSetState = 243;

constexpr int kWindowTextMax = 100;  // with the terminating zero
constexpr std::int32_t kBandHeight = 150;

// Process-wide state of the library, set up by DriveAttach on process attach.
struct DriveState {
  const WinPlatform* os;
  // The last main window matched; 0 until the first match, never 0 again.
  Handle MainWindow;
  // The text a main window's title begins with.
  char MainTitle[32];
  // The band of the last SetTriggerLevel: the settings dialog's top + 150.
  std::int32_t BandLimit;
};

// Why a trigger operation ended as it did; the exports fold it into 1 (Done)
// or 0 (everything else).
enum class DriveOutcome {
  Done,
  NoMainWindow,      // no main window found now or recorded earlier
  NoChannelFrame,    // no "  CH1" frame among the main window's direct children
  NoFrontButton,     // no "/", "\" or "X" button in the frame
  NoSettingsDialog,  // no "Device Ch1 setting" dialog
  NoUpdateButton,    // no "Upd" among the first three, above the band limit
  NoLevelBox,        // no empty text box among the first three, above the limit
  NotAnswering,      // a message was not handled in time; the rest not sent
};

// Trigger fronts by the caption the front button shows.
enum TriggerFront : std::int32_t { FrontSlash = 1, FrontBackslash = 2, FrontX = 3 };

void DriveAttach(DriveState& s, const WinPlatform* os);
void DriveDetach(DriveState& s);

Handle FindMainWindow(DriveState& s);
int MainWindowEnumProc(Handle window, std::intptr_t value, void* state);
// Writes the window's text (at most 99 characters and a zero) into out.
void ReadWindowText(DriveState& s, Handle window, char (&out)[kWindowTextMax]);
Handle FindChildInBand(DriveState& s, Handle parent, std::int16_t highestIndex,
                       const char* className, const char* caption);
// Each returns false when a message of its sequence was not delivered; the
// rest of the sequence is then not sent. `role` names the control in the
// trace.
bool PressButton(DriveState& s, Handle button, const char* role = "button");
bool SetControlText(DriveState& s, Handle control, const char* text,
                    const char* role = "text box");

DriveOutcome TriggerFront(DriveState& s, std::int32_t front);
DriveOutcome TriggerLevel(DriveState& s, std::int32_t level);
// The exports' results: 1 for Done, 0 otherwise.
std::int32_t SetTriggerFront(DriveState& s, std::int32_t front);
std::int32_t SetTriggerLevel(DriveState& s, std::int32_t level);

}  // namespace scope
