#include "drivecore.h"

#include <cstring>

#include "common/text.h"

namespace scope {
namespace {

const char kMainTitle[] = "VARNIK digital oscilloscope";
const char kFormClass[] = "ThunderRT5Form";
const char kFrameClass[] = "ThunderRT5Frame";
const char kButtonClass[] = "ThunderRT5CommandButton";
const char kTextBoxClass[] = "ThunderRT5TextBox";
const char kChannelFrame[] = "  CH1";
const char kSettingsDialog[] = "Device Ch1 setting";
const char kUpdateCaption[] = "Upd";
const char* const kFrontCaptions[4] = {nullptr, "/", "\\", "X"};

}  // namespace

void DriveAttach(DriveState& s, const WinPlatform* os) {
  s.os = os;
  s.MainWindow = 0;
  std::memcpy(s.MainTitle, kMainTitle, sizeof kMainTitle);
  s.BandLimit = 0;
}

void DriveDetach(DriveState& s) { s.MainWindow = 0; }

int MainWindowEnumProc(Handle window, std::intptr_t, void* state) {
  DriveState& s = *static_cast<DriveState*>(state);
  char text[kWindowTextMax];
  ReadWindowText(s, window, text);
  // A window matches when its text begins with the title, case-sensitive.
  const std::size_t n = std::strlen(s.MainTitle);
  if (std::strncmp(text, s.MainTitle, n) == 0) {
    s.MainWindow = window;
    return 0;
  }
  return 1;
}

Handle FindMainWindow(DriveState& s) {
  // Not cleared first: a search that matches nothing keeps the window an
  // earlier search recorded.
  s.os->EnumWindows(MainWindowEnumProc, 0, &s);
  return s.MainWindow;
}

void ReadWindowText(DriveState& s, Handle window, char (&out)[kWindowTextMax]) {
  out[0] = '\0';
  s.os->GetWindowTextA(window, out, kWindowTextMax);
  out[kWindowTextMax - 1] = '\0';
}

Handle FindChildInBand(DriveState& s, Handle parent, std::int16_t highestIndex,
                       const char* className, const char* caption) {
  Handle previous = 0, chosen = 0;
  std::int32_t chosenTop = -32768;
  for (std::int32_t index = 0; index <= highestIndex; ++index) {
    const Handle candidate = s.os->FindWindowExA(parent, previous, className, caption);
    if (candidate == 0) break;
    Rect r{0, 0, 0, 0};
    // A rectangle that cannot be read leaves top 0, judged like any other.
    s.os->GetWindowRect(candidate, &r);
    if (r.top > chosenTop && r.top < s.BandLimit) {
      chosen = candidate;
      chosenTop = r.top;
    }
    previous = candidate;
  }
  return chosen;
}

bool PressButton(DriveState& s, Handle button) {
  return s.os->SendMessageA(button, kWmSetFocus, 1, 0) &&
         s.os->SendMessageA(button, kBmSetState, 1, 0) &&
         s.os->SendMessageA(button, kWmKillFocus, 1, 0);
}

bool SetControlText(DriveState& s, Handle control, const char* text) {
  return s.os->SendMessageA(control, kWmSetFocus, 1, 0) &&
         s.os->SendMessageA(control, kWmSetText, 0, reinterpret_cast<std::intptr_t>(text)) &&
         s.os->SendMessageA(control, kWmKillFocus, 1, 0);
}

std::int32_t SetTriggerFront(DriveState& s, std::int32_t front) {
  const std::int32_t wanted = front & 0xFF;
  const Handle main = FindMainWindow(s);
  if (main == 0) return 0;
  const Handle frame = s.os->FindWindowExA(main, 0, kFrameClass, kChannelFrame);
  if (frame == 0) return 0;
  Handle button = 0;
  std::int32_t current = 0;
  for (std::int32_t f = FrontSlash; f <= FrontX && button == 0; ++f) {
    button = s.os->FindWindowExA(frame, 0, kButtonClass, kFrontCaptions[f]);
    current = f;
  }
  if (button == 0) return 0;
  if (current == wanted) return 1;
  std::int32_t presses = wanted - current;
  if (presses < 0) presses += 3;
  for (std::int32_t i = 0; i < presses; ++i)
    if (!PressButton(s, button)) return 0;  // the application stopped answering
  return 1;
}

std::int32_t SetTriggerLevel(DriveState& s, std::int32_t level) {
  const Handle dialog = s.os->FindWindowA(kFormClass, kSettingsDialog);
  if (dialog == 0) return 0;
  Rect r{0, 0, 0, 0};
  s.os->GetWindowRect(dialog, &r);
  s.BandLimit = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.top) + kBandHeight);
  const Handle update = FindChildInBand(s, dialog, 2, kButtonClass, kUpdateCaption);
  if (update == 0) return 0;
  const Handle box = FindChildInBand(s, dialog, 2, kTextBoxClass, "");
  if (box == 0) return 0;
  char text[kMaxNumberText];
  *DecimalText(level & 0xFF, text) = '\0';
  if (!SetControlText(s, box, text)) return 0;
  if (!PressButton(s, update)) return 0;
  return 1;
}

}  // namespace scope
