#include "drivecore.h"

#include <cstring>

#include "common/text.h"
#include "common/trace.h"

namespace scope {
namespace {

const char kPrefix[] = "scopedrive: ";
const char kMainTitle[] = "VARNIK digital oscilloscope";
const char kFormClass[] = "ThunderRT5Form";
const char kFrameClass[] = "ThunderRT5Frame";
const char kButtonClass[] = "ThunderRT5CommandButton";
const char kTextBoxClass[] = "ThunderRT5TextBox";
const char kChannelFrame[] = "  CH1";
const char kSettingsDialog[] = "Device Ch1 setting";
const char kUpdateCaption[] = "Upd";
const char* const kFrontCaptions[4] = {nullptr, "/", "\\", "X"};
constexpr int kCandidates = 3;  // the first three matching children count

void Say(DriveState& s, const TraceLine& line) { s.os->Trace(line.text); }

const char* MessageName(std::uint32_t message) {
  switch (message) {
    case kWmSetFocus: return "WM_SETFOCUS";
    case kWmKillFocus: return "WM_KILLFOCUS";
    case kWmSetText: return "WM_SETTEXT";
    default: return "BM_SETSTATE";
  }
}

// Sends one message; says which one was not handled when it was not.
bool Send(DriveState& s, Handle window, const char* role, std::uint32_t message,
          std::uintptr_t wParam, std::intptr_t lParam) {
  if (s.os->SendMessageA(window, message, wParam, lParam)) return true;
  Say(s, TraceLine(kPrefix).Add("the ").Add(role).Add(" ").Hex(window).Add(" did not handle ")
             .Add(MessageName(message)).Add(" within ").Unsigned(kMessageTimeoutMs)
             .Add(" ms (the application does not answer, or the window is gone); the rest "
                  "of the sequence was not sent"));
  return false;
}

TraceLine& Front(TraceLine& line, std::int32_t front) {
  if (front >= FrontSlash && front <= FrontX) return line.Quoted(kFrontCaptions[front]);
  return line.Add("front ").Number(front);
}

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
    Say(s, TraceLine(kPrefix).Add("main window ").Hex(window).Add(" titled ").Quoted(text));
    return 0;
  }
  return 1;
}

Handle FindMainWindow(DriveState& s) {
  // Not cleared first: a search that matches nothing keeps the window an
  // earlier search recorded.
  const Handle before = s.MainWindow;
  s.MainWindow = 0;
  s.os->EnumWindows(MainWindowEnumProc, 0, &s);
  if (s.MainWindow == 0) {
    s.MainWindow = before;
    TraceLine line(kPrefix);
    line.Add("no top-level window whose title begins with ").Quoted(s.MainTitle);
    if (before != 0) line.Add("; using the main window recorded earlier, ").Hex(before);
    Say(s, line);
  }
  return s.MainWindow;
}

void ReadWindowText(DriveState& s, Handle window, char (&out)[kWindowTextMax]) {
  out[0] = '\0';
  s.os->GetWindowTextA(window, out, kWindowTextMax);
  out[kWindowTextMax - 1] = '\0';
}

Handle FindChildInBand(DriveState& s, Handle parent, std::int16_t highestIndex,
                       const char* className, const char* caption) {
  TraceLine line(kPrefix);
  if (*caption == '\0') line.Add("empty ");
  else line.Quoted(caption).Add(" ");
  line.Add(className).Add(" candidates under ").Hex(parent).Add(" with tops");
  Handle previous = 0, chosen = 0;
  std::int32_t chosenTop = -32768;
  int examined = 0;
  for (std::int32_t index = 0; index <= highestIndex; ++index) {
    const Handle candidate = s.os->FindWindowExA(parent, previous, className, caption);
    if (candidate == 0) break;
    Rect r{0, 0, 0, 0};
    // A rectangle that cannot be read leaves top 0, judged like any other.
    const bool read = s.os->GetWindowRect(candidate, &r) != 0;
    line.Add(examined++ == 0 ? " " : ", ").Number(r.top);
    if (!read) line.Add(" (unreadable, taken as 0)");
    if (r.top > chosenTop && r.top < s.BandLimit) {
      chosen = candidate;
      chosenTop = r.top;
    }
    previous = candidate;
  }
  if (examined == 0) line.Add(": none");
  line.Add("; band ends at ").Number(s.BandLimit);
  if (chosen != 0) line.Add("; chose the one at ").Number(chosenTop).Add(", ").Hex(chosen);
  else line.Add("; none lies above it");
  Say(s, line);
  return chosen;
}

bool PressButton(DriveState& s, Handle button, const char* role) {
  return Send(s, button, role, kWmSetFocus, 1, 0) && Send(s, button, role, kBmSetState, 1, 0) &&
         Send(s, button, role, kWmKillFocus, 1, 0);
}

bool SetControlText(DriveState& s, Handle control, const char* text, const char* role) {
  return Send(s, control, role, kWmSetFocus, 1, 0) &&
         Send(s, control, role, kWmSetText, 0, reinterpret_cast<std::intptr_t>(text)) &&
         Send(s, control, role, kWmKillFocus, 1, 0);
}

DriveOutcome TriggerFront(DriveState& s, std::int32_t front) {
  const std::int32_t wanted = front & 0xFF;
  const Handle main = FindMainWindow(s);
  if (main == 0) return DriveOutcome::NoMainWindow;
  const Handle frame = s.os->FindWindowExA(main, 0, kFrameClass, kChannelFrame);
  if (frame == 0) {
    Say(s, TraceLine(kPrefix).Add("main window ").Hex(main).Add(" has no direct child of class ")
               .Add(kFrameClass).Add(" captioned ").Quoted(kChannelFrame));
    return DriveOutcome::NoChannelFrame;
  }
  Handle button = 0;
  std::int32_t current = 0;
  for (std::int32_t f = FrontSlash; f <= FrontX && button == 0; ++f) {
    button = s.os->FindWindowExA(frame, 0, kButtonClass, kFrontCaptions[f]);
    current = f;
  }
  if (button == 0) {
    Say(s, TraceLine(kPrefix).Add("frame ").Quoted(kChannelFrame).Add(" ").Hex(frame)
               .Add(" has no ").Add(kButtonClass).Add(" captioned \"/\", \"\\\" or \"X\""));
    return DriveOutcome::NoFrontButton;
  }
  std::int32_t presses = wanted - current;
  if (presses < 0) presses += 3;
  TraceLine line(kPrefix);
  line.Add("front button ").Hex(button).Add(" shows ").Quoted(kFrontCaptions[current]).Add(", ")
      .Number(presses).Add(presses == 1 ? " press" : " presses").Add(" for the wanted ");
  Say(s, Front(line, wanted));
  for (std::int32_t i = 0; i < presses; ++i)
    if (!PressButton(s, button, "front button")) return DriveOutcome::NotAnswering;
  return DriveOutcome::Done;
}

DriveOutcome TriggerLevel(DriveState& s, std::int32_t level) {
  const Handle dialog = s.os->FindWindowA(kFormClass, kSettingsDialog);
  if (dialog == 0) {
    Say(s, TraceLine(kPrefix).Add("no top-level window of class ").Add(kFormClass)
               .Add(" titled ").Quoted(kSettingsDialog));
    return DriveOutcome::NoSettingsDialog;
  }
  Rect r{0, 0, 0, 0};
  s.os->GetWindowRect(dialog, &r);
  s.BandLimit = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.top) + kBandHeight);
  Say(s, TraceLine(kPrefix).Add("settings dialog ").Hex(dialog).Add(" at top ").Number(r.top));
  const Handle update = FindChildInBand(s, dialog, kCandidates - 1, kButtonClass, kUpdateCaption);
  if (update == 0) return DriveOutcome::NoUpdateButton;
  const Handle box = FindChildInBand(s, dialog, kCandidates - 1, kTextBoxClass, "");
  if (box == 0) return DriveOutcome::NoLevelBox;
  char text[kMaxNumberText];
  *DecimalText(level & 0xFF, text) = '\0';
  Say(s, TraceLine(kPrefix).Add("writing level ").Add(text).Add(" (from ").Number(level)
             .Add(") and pressing \"Upd\""));
  if (!SetControlText(s, box, text, "level box")) return DriveOutcome::NotAnswering;
  if (!PressButton(s, update, "\"Upd\" button")) return DriveOutcome::NotAnswering;
  return DriveOutcome::Done;
}

std::int32_t SetTriggerFront(DriveState& s, std::int32_t front) {
  return TriggerFront(s, front) == DriveOutcome::Done ? 1 : 0;
}

std::int32_t SetTriggerLevel(DriveState& s, std::int32_t level) {
  return TriggerLevel(s, level) == DriveOutcome::Done ? 1 : 0;
}

}  // namespace scope
