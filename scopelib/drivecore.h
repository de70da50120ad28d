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
  // SendMessageTimeoutA with SMTO_ABORTIFHUNG and the given timeout: nonzero
  // once the window has handled the message; 0 when it was not handled,
  // with GetLastError's value in *error: kErrorTimeout (0 on Windows 2000)
  // when the time ran out, or at once when the application hangs;
  // kErrorInvalidWindowHandle when the window is gone; kErrorAccessDenied
  // when Windows refused it (Vista and later, for an application that runs
  // with higher rights than the caller).
  int (*SendMessageTimeoutA)(Handle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam, std::uint32_t timeoutMs, std::uint32_t* error);
  // Milliseconds from a fixed point (wrapping): how long a failed message
  // took tells a hung application (Windows did not wait) from one that ran
  // out of time.
  std::uint32_t (*GetTickCount)();
  // One line of the diagnostic trace (the Win32 adapter hands it to the
  // bounded channel writer); costs next to nothing when nobody listens.
  void (*Trace)(const char* line);
};

// How long one message may take before the application is taken to have
// stopped answering. Generous: a busy application redraws its waveform.
constexpr std::uint32_t kMessageTimeoutMs = 5000;
// A failed message that came back this much earlier than its timeout was
// not waited for: Windows took the application to be hung.
constexpr std::uint32_t kHungMarginMs = 1000;

// GetLastError values after a message that was not handled.
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;
constexpr std::uint32_t kErrorTimeout = 1460;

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
  // Kept for later calls also when that window has since changed its title
  // or closed.
  Handle MainWindow;
  // Whether the latest search matched a window (false: it fell back on the
  // one kept from an earlier search, or found none).
  bool MainWindowMatchedNow;
  // The text a main window's title begins with.
  char MainTitle[32];
  // The band of the last SetTriggerLevel: the settings dialog's top + 150.
  std::int32_t BandLimit;
};

// Why a trigger operation ended as it did; the exports fold it into 1 (Done)
// or 0 (everything else). The first six name the window that was missing;
// the rest say why a message was not handled (the rest of the sequence is
// then not sent).
enum class DriveOutcome {
  Done,
  NoMainWindow,      // no main window found now or recorded earlier
  NoChannelFrame,    // no "  CH1" frame among the main window's direct children
  NoFrontButton,     // no "/", "\" or "X" button in the frame
  NoSettingsDialog,  // no "Device Ch1 setting" dialog
  NoUpdateButton,    // no "Upd" among the first three, above the band limit
  NoLevelBox,        // no empty text box among the first three, above the limit
  NotResponding,     // the application hangs: Windows did not wait for it
  TimedOut,          // not handled within kMessageTimeoutMs
  WindowGone,        // the control's window no longer exists
  AccessDenied,      // refused: the application runs with higher rights
  SendFailed,        // not handled for another reason (see error)
};

// A few words for the outcome ("application not running", "access denied:
// the application runs with higher rights", ...).
const char* DriveOutcomeText(DriveOutcome outcome);
// "WM_SETFOCUS", "WM_SETTEXT", ... for the messages the library sends.
const char* DriveMessageName(std::uint32_t message);
// True for the outcomes of a message that was not handled.
inline bool IsSendFailure(DriveOutcome o) { return o >= DriveOutcome::NotResponding; }

// What a trigger operation found and, when it failed, where and why: enough
// for a caller to name the missing control or the failed message.
struct DriveResult {
  DriveOutcome outcome = DriveOutcome::Done;
  // The window that was missing ("the frame \"  CH1\"", ...), or the control
  // whose message was not handled ("front button", "level box", ...).
  const char* control = nullptr;
  // The message that was not handled, the control it went to, GetLastError
  // after it and how long it took.
  std::uint32_t message = 0;
  Handle window = 0;
  std::uint32_t error = 0;
  std::uint32_t elapsedMs = 0;
  // The windows found on the way (0: not found or not looked for).
  Handle mainWindow = 0, frame = 0, frontButton = 0;
  Handle dialog = 0, updateButton = 0, levelBox = 0;
  // The front the button showed before any press (1 to 3), 0 when none.
  std::int32_t front = 0;
  // The settings dialog's top edge and the band limit taken from it; for
  // "Upd" and the level box, how many candidates were examined and the top
  // of the one chosen (the band rule's result).
  std::int32_t dialogTop = 0, bandLimit = 0;
  int updateCandidates = 0, levelBoxCandidates = 0;
  std::int32_t updateTop = 0, levelBoxTop = 0;
};

// What a band search looked at: the candidates examined and the top edge of
// the one chosen.
struct BandPick {
  int examined = 0;
  std::int32_t chosenTop = 0;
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
                       const char* className, const char* caption, BandPick* pick = nullptr);
// Each returns false when a message of its sequence was not handled; the
// rest of the sequence is then not sent, and `failure` (when given) says
// which message and why. `role` names the control in the trace.
bool PressButton(DriveState& s, Handle button, const char* role = "button",
                 DriveResult* failure = nullptr);
bool SetControlText(DriveState& s, Handle control, const char* text,
                    const char* role = "text box", DriveResult* failure = nullptr);

// Steps of the operations that send nothing, for callers that look before
// they act or check afterwards. FindFront: the main window, its "  CH1"
// frame and the front button with the front it shows (Done), or the first
// one missing. FindLevelControls: the settings dialog (which sets
// BandLimit), its "Upd" button and its empty level box, or the first one
// missing.
DriveResult FindFront(DriveState& s);
DriveResult FindLevelControls(DriveState& s);

// The caption that shows a front ("/", "\\" or "X"); null outside 1 to 3.
const char* FrontCaption(std::int32_t front);
// The front a caption shows, compared as the window search compares
// (without regard to letter case); 0 for any other caption.
std::int32_t FrontOfCaption(const char* caption);
// Reads the front button's caption (sends nothing); its front, 0 when it
// shows none of the three. The caption itself goes to `caption` when given.
std::int32_t ReadFront(DriveState& s, Handle button, char (*caption)[kWindowTextMax] = nullptr);

DriveResult TriggerFront(DriveState& s, std::int32_t front);
DriveResult TriggerLevel(DriveState& s, std::int32_t level);
// The exports' results: 1 for Done, 0 otherwise.
std::int32_t SetTriggerFront(DriveState& s, std::int32_t front);
std::int32_t SetTriggerLevel(DriveState& s, std::int32_t level);

}  // namespace scope
