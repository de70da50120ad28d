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

// The platform operations the library uses, named after the Win32 calls.
struct WinPlatform {
  // Calls proc(window, value, context) for each top-level window in the
  // platform's order until proc returns 0.
  int (*EnumWindows)(EnumProc proc, std::intptr_t value, void* context);
  int (*GetWindowTextA)(Handle window, char* buffer, int capacity);
  Handle (*FindWindowExA)(Handle parent, Handle after, const char* className,
                          const char* caption);
  Handle (*FindWindowA)(const char* className, const char* title);
  int (*GetWindowRect)(Handle window, Rect* rect);
  // Hands the message to the window and returns once it has been handled:
  // nonzero then; 0 when it could not be delivered or was not handled in
  // time (the application hangs or the window is gone).
  int (*SendMessageA)(Handle window, std::uint32_t message, std::uintptr_t wParam,
                      std::intptr_t lParam);
};

constexpr std::uint32_t kWmSetFocus = 7;
constexpr std::uint32_t kWmKillFocus = 8;
constexpr std::uint32_t kWmSetText = 12;
constexpr std::uint32_t kBmSetState = 243;

constexpr int kWindowTextMax = 100;  // with the terminating zero
constexpr std::int32_t kBandHeight = 150;

// Process-wide state of the library, set up on process attach.
struct DriveState {
  const WinPlatform* os;
  Handle MainWindow;
  char MainTitle[32];
  std::int32_t BandLimit;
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
// rest of the sequence is then not sent.
bool PressButton(DriveState& s, Handle button);
bool SetControlText(DriveState& s, Handle control, const char* text);

std::int32_t SetTriggerFront(DriveState& s, std::int32_t front);
std::int32_t SetTriggerLevel(DriveState& s, std::int32_t level);

}  // namespace scope
