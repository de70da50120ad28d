/*
 * Works another application's trigger controls by finding its windows and sending them messages,
 * with every platform call made through the WinPlatform table in DriveState. DriveAttach must fill
 * that state before anything else runs. A trigger operation first runs its search step, which
 * sends nothing and stops at the first missing window, and sends messages only if the outcome is
 * still Done. A single DriveResult travels through the whole operation: the search fills in
 * handles, and a failed Send overwrites the outcome. MainWindow persists between front operations,
 * while BandLimit passes the vertical limit from FindLevelControls to FindChildInBand.
 */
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
// The two leading spaces belong to the caption; the search for the frame would not match without
// them.
const char kChannelFrame[] = "  CH1";
const char kSettingsDialog[] = "Device Ch1 setting";
const char kUpdateCaption[] = "Upd";
// Indexed directly by front number, so slot 0 is null and must never reach a search or a trace
// line.
const char* const kFrontCaptions[4] = {nullptr, "/", "\\", "X"};
constexpr int kCandidates = 3;  // the first three matching children count

void Say(DriveState& s, const TraceLine& line) { s.os->Trace(line.text); }

// Why a message was not handled, from SendMessageTimeoutA's last error and
// the time it took: with SMTO_ABORTIFHUNG Windows answers ERROR_TIMEOUT at
// once for an application it takes to be hung, and after the whole timeout
// for one that is merely slow.
DriveOutcome WhyNotHandled(std::uint32_t error, std::uint32_t elapsedMs) {
  switch (error) {
    case kErrorInvalidWindowHandle: return DriveOutcome::WindowGone;
    case kErrorAccessDenied: return DriveOutcome::AccessDenied;
    case kErrorTimeout:
    case 0:  // Windows 2000 reports a timeout so
      // With a 5000 ms timeout and a 1000 ms margin, a failure after 20 ms gives 1020 < 5000 and
      // counts as hung; one after 4000 ms gives 5000, which is not less, and counts as timed out.
      return elapsedMs + kHungMarginMs < kMessageTimeoutMs ? DriveOutcome::NotResponding
                                                           : DriveOutcome::TimedOut;
    default: return DriveOutcome::SendFailed;
  }
}

// Sends one message; when it was not handled, says which one, why and what
// to do, and fills `failure`.
bool Send(DriveState& s, Handle window, const char* role, std::uint32_t message,
          std::uintptr_t wParam, std::intptr_t lParam, DriveResult* failure) {
  std::uint32_t error = 0;
  const std::uint32_t start = s.os->GetTickCount();
  if (s.os->SendMessageTimeoutA(window, message, wParam, lParam, kMessageTimeoutMs, &error))
    return true;
  // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and an end
  // of 0x10 give 32 ms.
  const std::uint32_t elapsed = s.os->GetTickCount() - start;
  const DriveOutcome why = WhyNotHandled(error, elapsed);
  TraceLine line(kPrefix);
  line.Add("the ").Add(role).Add(" ").Hex(window).Add(" ");
  const char* name = DriveMessageName(message);
  switch (why) {
    case DriveOutcome::NotResponding:
      line.Add("did not take ").Add(name).Add(": the application is not responding (hung); "
           "Windows gave up after ").Unsigned(elapsed).Add(" ms");
      break;
    case DriveOutcome::TimedOut:
      line.Add("did not handle ").Add(name).Add(" within ").Unsigned(kMessageTimeoutMs)
          .Add(" ms: the application is too slow or stopped answering (the message may "
               "still be handled later)");
      break;
    case DriveOutcome::WindowGone:
      line.Add("is gone (").Add(name).Add(": error 1400, invalid window handle): the "
               "application closed it or ended");
      break;
    case DriveOutcome::AccessDenied:
      line.Add("refused ").Add(name).Add(" (error 5, access denied): the application runs "
               "with higher rights than this tool (as administrator); start the tool as "
               "administrator too");
      break;
    default:
      line.Add("did not take ").Add(name).Add(": error ").Unsigned(error);
      break;
  }
  Say(s, line.Add("; the rest of the sequence was not sent"));
  // Overwrites only the outcome and the message details, so the handles the search found stay in
  // the result. The role pointer is stored, not the text, so it must outlive the result; the
  // callers here pass string literals.
  if (failure != nullptr) {
    failure->outcome = why;
    failure->control = role;
    failure->message = message;
    failure->window = window;
    failure->error = error;
    failure->elapsedMs = elapsed;
  }
  return false;
}

// A result that names the missing window.
DriveResult Missing(DriveResult r, DriveOutcome outcome, const char* control) {
  // r is a copy of the caller's partial result, so the handles found before the missing window are
  // still reported.
  r.outcome = outcome;
  r.control = control;
  return r;
}

// The wanted front can be any value from 0 to 255, so anything outside 1 to 3 is traced as a
// number rather than used as an index into the four captions.
TraceLine& Front(TraceLine& line, std::int32_t front) {
  if (front >= FrontSlash && front <= FrontX) return line.Quoted(kFrontCaptions[front]);
  return line.Add("front ").Number(front);
}

}  // namespace

const char* DriveOutcomeText(DriveOutcome outcome) {
  switch (outcome) {
    case DriveOutcome::Done: return "done";
    case DriveOutcome::NoMainWindow: return "application not running (no main window)";
    case DriveOutcome::NoChannelFrame: return "control missing: the frame \"  CH1\"";
    case DriveOutcome::NoFrontButton: return "control missing: the front button";
    case DriveOutcome::NoSettingsDialog: return "settings dialog \"Device Ch1 setting\" closed";
    case DriveOutcome::NoUpdateButton: return "control missing: the \"Upd\" button";
    case DriveOutcome::NoLevelBox: return "control missing: the empty level box";
    case DriveOutcome::NotResponding: return "application not responding (hung)";
    case DriveOutcome::TimedOut: return "application too slow (no answer within 5 s)";
    case DriveOutcome::WindowGone: return "the control's window is gone";
    case DriveOutcome::AccessDenied:
      return "access denied: the application runs with higher rights (as administrator)";
    case DriveOutcome::SendFailed: return "a message could not be sent";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

const char* DriveMessageName(std::uint32_t message) {
  switch (message) {
    case kWmSetFocus: return "WM_SETFOCUS";
    case kWmKillFocus: return "WM_KILLFOCUS";
    case kWmSetText: return "WM_SETTEXT";
    case kBmSetState: return "BM_SETSTATE";
    default: return "a message";
  }
}

// Keeps the pointer to the platform table, not a copy, so the table must outlive the state.
void DriveAttach(DriveState& s, const WinPlatform* os) {
  s.os = os;
  s.MainWindow = 0;
  s.MainWindowMatchedNow = false;
  // Copies the terminating zero too: 28 bytes into the 32 of MainTitle. A longer title must still
  // fit there.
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
    // Returning 0 ends the enumeration, so the first match in the platform's order wins.
    return 0;
  }
  return 1;
}

Handle FindMainWindow(DriveState& s) {
  // Not cleared first: a search that matches nothing keeps the window an
  // earlier search recorded.
  const Handle before = s.MainWindow;
  // Cleared only while enumerating, so that a nonzero value afterwards can come only from
  // MainWindowEnumProc in this search; the earlier handle is put back below when nothing matched.
  s.MainWindow = 0;
  s.os->EnumWindows(MainWindowEnumProc, 0, &s);
  s.MainWindowMatchedNow = s.MainWindow != 0;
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
  // Start and end are both terminated here, so a call that writes nothing yields an empty text and
  // the result is always a valid string.
  out[0] = '\0';
  s.os->GetWindowTextA(window, out, kWindowTextMax);
  out[kWindowTextMax - 1] = '\0';
}

// Walks the matching children in sibling order and keeps the one with the greatest top still below
// BandLimit as a number. With a limit of 350 and tops 220, 300 and 400 it picks 300. BandLimit
// must already belong to this parent, as FindLevelControls arranges. There is no lower bound at
// the dialog's top edge.
Handle FindChildInBand(DriveState& s, Handle parent, std::int16_t highestIndex,
                       const char* className, const char* caption, BandPick* pick) {
  TraceLine line(kPrefix);
  if (*caption == '\0') line.Add("empty ");
  else line.Quoted(caption).Add(" ");
  line.Add(className).Add(" candidates under ").Hex(parent).Add(" with tops");
  Handle previous = 0, chosen = 0;
  std::int32_t chosenTop = -32768;
  int examined = 0;
  // highestIndex is inclusive: 2 examines up to three children.
  for (std::int32_t index = 0; index <= highestIndex; ++index) {
    const Handle candidate = s.os->FindWindowExA(parent, previous, className, caption);
    if (candidate == 0) break;
    Rect r{0, 0, 0, 0};
    // A rectangle that cannot be read leaves top 0, judged like any other.
    const bool read = s.os->GetWindowRect(candidate, &r) != 0;
    line.Add(examined++ == 0 ? " " : ", ").Number(r.top);
    if (!read) line.Add(" (unreadable, taken as 0)");
    // Strictly greater, so of two candidates with equal tops the earlier one is kept.
    if (r.top > chosenTop && r.top < s.BandLimit) {
      chosen = candidate;
      chosenTop = r.top;
    }
    // Advances past rejected candidates as well; otherwise the next search would return the same
    // child again.
    previous = candidate;
  }
  if (examined == 0) line.Add(": none");
  line.Add("; band ends at ").Number(s.BandLimit);
  if (chosen != 0) line.Add("; chose the one at ").Number(chosenTop).Add(", ").Hex(chosen);
  else line.Add("; none lies above it");
  Say(s, line);
  // A chosenTop of 0 can also be a real position, so callers test the returned handle to learn
  // whether anything was chosen.
  if (pick != nullptr) *pick = BandPick{examined, chosen != 0 ? chosenTop : 0};
  return chosen;
}

// The order matters, and && stops at the first message not handled. Messages already handled are
// not undone, so a failure can leave the button focused or in its pressed state.
bool PressButton(DriveState& s, Handle button, const char* role, DriveResult* failure) {
  return Send(s, button, role, kWmSetFocus, 1, 0, failure) &&
         Send(s, button, role, kBmSetState, 1, 0, failure) &&
         Send(s, button, role, kWmKillFocus, 1, 0, failure);
}

// The new text goes between gaining and losing focus, its address carried in lParam. As in
// PressButton, a failure stops the sequence without undoing the earlier steps.
bool SetControlText(DriveState& s, Handle control, const char* text, const char* role,
                    DriveResult* failure) {
  return Send(s, control, role, kWmSetFocus, 1, 0, failure) &&
         Send(s, control, role, kWmSetText, 0, reinterpret_cast<std::intptr_t>(text), failure) &&
         Send(s, control, role, kWmKillFocus, 1, 0, failure);
}

DriveResult FindFront(DriveState& s) {
  DriveResult r;
  r.mainWindow = FindMainWindow(s);
  if (r.mainWindow == 0)
    return Missing(r, DriveOutcome::NoMainWindow, "the main window \"VARNIK digital oscilloscope\"");
  r.frame = s.os->FindWindowExA(r.mainWindow, 0, kFrameClass, kChannelFrame);
  if (r.frame == 0) {
    TraceLine line(kPrefix);
    line.Add("main window ").Hex(r.mainWindow).Add(" has no direct child of class ")
        .Add(kFrameClass).Add(" captioned ").Quoted(kChannelFrame);
    // No window has the title now: the one kept from an earlier search has
    // most likely closed.
    if (!s.MainWindowMatchedNow)
      line.Add(" (it was matched by an earlier call and may have closed)");
    Say(s, line);
    return Missing(r, DriveOutcome::NoChannelFrame, "the frame \"  CH1\"");
  }
  // Tries each caption in turn, since the caption is what tells the front. The loop ends once a
  // button is found, leaving r.front at the number whose caption matched.
  for (std::int32_t f = FrontSlash; f <= FrontX && r.frontButton == 0; ++f) {
    r.frontButton = s.os->FindWindowExA(r.frame, 0, kButtonClass, kFrontCaptions[f]);
    r.front = f;
  }
  if (r.frontButton == 0) {
    // After three failed tries r.front is 3, which would read as a front being shown.
    r.front = 0;
    Say(s, TraceLine(kPrefix).Add("frame ").Quoted(kChannelFrame).Add(" ").Hex(r.frame)
               .Add(" has no ").Add(kButtonClass).Add(" captioned \"/\", \"\\\" or \"X\""));
    return Missing(r, DriveOutcome::NoFrontButton, "the front button (\"/\", \"\\\" or \"X\")");
  }
  return r;
}

DriveResult TriggerFront(DriveState& s, std::int32_t front) {
  // Only the low 8 bits count: 257 becomes 1 and -1 becomes 255.
  const std::int32_t wanted = front & 0xFF;
  DriveResult r = FindFront(s);
  if (r.outcome != DriveOutcome::Done) return r;
  std::int32_t presses = wanted - r.front;
  // The button steps forward only, so going back means going round: from "X" (3) to "/" (1) is -2
  // + 3 = 1 press.
  if (presses < 0) presses += 3;
  TraceLine line(kPrefix);
  line.Add("front button ").Hex(r.frontButton).Add(" shows ").Quoted(kFrontCaptions[r.front])
      .Add(", ").Number(presses).Add(presses == 1 ? " press" : " presses").Add(" for the wanted ");
  Say(s, Front(line, wanted));
  // The caption is not read again between presses, and r.front keeps the front shown before the
  // first one. A failed press changes r.outcome from Done through the failure pointer; use
  // ReadFront to check the final state.
  for (std::int32_t i = 0; i < presses; ++i)
    if (!PressButton(s, r.frontButton, "front button", &r)) return r;
  return r;
}

DriveResult FindLevelControls(DriveState& s) {
  DriveResult r;
  r.dialog = s.os->FindWindowA(kFormClass, kSettingsDialog);
  if (r.dialog == 0) {
    Say(s, TraceLine(kPrefix).Add("no top-level window of class ").Add(kFormClass)
               .Add(" titled ").Quoted(kSettingsDialog));
    return Missing(r, DriveOutcome::NoSettingsDialog, "the dialog \"Device Ch1 setting\"");
  }
  Rect rect{0, 0, 0, 0};
  s.os->GetWindowRect(r.dialog, &rect);
  // Must be set before the two searches below, which read it from the state. A dialog top of 200
  // gives 350. The addition is unsigned because signed overflow would be undefined for an extreme
  // top.
  s.BandLimit = static_cast<std::int32_t>(static_cast<std::uint32_t>(rect.top) + kBandHeight);
  r.dialogTop = rect.top;
  r.bandLimit = s.BandLimit;
  Say(s, TraceLine(kPrefix).Add("settings dialog ").Hex(r.dialog).Add(" at top ").Number(rect.top));
  BandPick pick;
  r.updateButton =
      FindChildInBand(s, r.dialog, kCandidates - 1, kButtonClass, kUpdateCaption, &pick);
  // Recorded before the check for a missing button, so a failed result still tells how many
  // candidates were examined.
  r.updateCandidates = pick.examined;
  r.updateTop = pick.chosenTop;
  if (r.updateButton == 0) return Missing(r, DriveOutcome::NoUpdateButton, "the \"Upd\" button");
  // The empty caption matches only a box without text, so one that already holds a value is not a
  // candidate.
  r.levelBox = FindChildInBand(s, r.dialog, kCandidates - 1, kTextBoxClass, "", &pick);
  r.levelBoxCandidates = pick.examined;
  r.levelBoxTop = pick.chosenTop;
  if (r.levelBox == 0) return Missing(r, DriveOutcome::NoLevelBox, "the empty level box");
  return r;
}

DriveResult TriggerLevel(DriveState& s, std::int32_t level) {
  DriveResult r = FindLevelControls(s);
  if (r.outcome != DriveOutcome::Done) return r;
  // DecimalText returns the position after the last digit, where the terminating zero goes.
  // Masking keeps the value within 0 to 255: 300 is written as "44".
  char text[kMaxNumberText];
  *DecimalText(level & 0xFF, text) = '\0';
  Say(s, TraceLine(kPrefix).Add("writing level ").Add(text).Add(" (from ").Number(level)
             .Add(") and pressing \"Upd\""));
  // "Upd" is pressed only after the whole text sequence was handled. The result of PressButton can
  // be ignored because a failure is already recorded in r.
  if (SetControlText(s, r.levelBox, text, "level box", &r))
    PressButton(s, r.updateButton, "\"Upd\" button", &r);
  return r;
}

const char* FrontCaption(std::int32_t front) {
  return front >= FrontSlash && front <= FrontX ? kFrontCaptions[front] : nullptr;
}

std::int32_t FrontOfCaption(const char* caption) {
  // Accepts exactly one character. The empty case is tested first so that caption[1] is read only
  // when it exists.
  if (caption[0] == '\0' || caption[1] != '\0') return 0;
  // "X" is the only one of the three captions with a letter case, so folding this one character is
  // enough.
  const char c = caption[0] == 'x' ? 'X' : caption[0];
  for (std::int32_t f = FrontSlash; f <= FrontX; ++f)
    if (kFrontCaptions[f][0] == c) return f;
  return 0;
}

// Reads the caption from the window at the time of the call, so it shows the effect of presses
// that TriggerFront's result does not. The text is handed back even when it is none of the three
// fronts.
std::int32_t ReadFront(DriveState& s, Handle button, char (*caption)[kWindowTextMax]) {
  char text[kWindowTextMax];
  ReadWindowText(s, button, text);
  if (caption != nullptr) std::memcpy(*caption, text, sizeof text);
  const std::int32_t front = FrontOfCaption(text);
  TraceLine line(kPrefix);
  line.Add("front button ").Hex(button).Add(" shows ").Quoted(text);
  Say(s, line);
  return front;
}

// Folds each kind of failure into 0; the reason survives only in the trace, so callers that need
// it use TriggerFront.
std::int32_t SetTriggerFront(DriveState& s, std::int32_t front) {
  return TriggerFront(s, front).outcome == DriveOutcome::Done ? 1 : 0;
}

std::int32_t SetTriggerLevel(DriveState& s, std::int32_t level) {
  return TriggerLevel(s, level).outcome == DriveOutcome::Done ? 1 : 0;
}

}  // namespace scope
