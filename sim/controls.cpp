// scopesim's controls: the front button, "Upd", the level box and the
// decoys. The buttons and text boxes are the system's own, registered under
// the class names the tools look for, with our procedures in front that log
// what comes from outside (simlog.h) and act on it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "sim.h"
#include "simlog.h"

namespace sim {
namespace {

WNDPROC g_buttonProc, g_editProc;

const char* ControlName(int id) {
  switch (id) {
    case kFrontButton: return "front";
    case kCh2Button: return "ch2-front";
    case kSecondFront: return "second-front";
    case kUpdDecoyHigh: return "upd-decoy-high";
    case kUpd: return "upd";
    case kUpdDecoyLow: return "upd-decoy-low";
    case kUpdDecoyFourth: return "upd-decoy-fourth";
    case kBoxDecoyHigh: return "box-decoy-high";
    case kBox: return "box";
    case kBoxDecoyLow: return "box-decoy-low";
    case kBoxDecoyFourth: return "box-decoy-fourth";
    default: return "other";
  }
}

void SetOwnText(HWND w, WNDPROC base, const char* text) {
  // Straight to the base class, so that the change is not logged as a
  // message from outside.
  CallWindowProcA(base, w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  InvalidateRect(w, nullptr, TRUE);
}

void StepFront() {
  g_front = (g_front + 1) % 3;
  SetOwnText(g_frontButton, g_buttonProc, kFronts[g_front]);
  Log("%sfront %s", simlog::kApplied, kFronts[g_front]);
  InvalidateRect(g_main, nullptr, FALSE);
}

void ApplyLevel() {
  char text[64] = {0};
  CallWindowProcA(g_editProc, g_box, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end != text && *end == '\0' && v >= 0 && v <= 255) {
    g_level = static_cast<int>(v);
    Log("%slevel %d", simlog::kApplied, g_level);
  } else {
    Log("%slevel '%s'", simlog::kRejected, text);
  }
  SetOwnText(g_box, g_editProc, "");  // ready for the next level
  InvalidateRect(g_main, nullptr, FALSE);
}

const char* MessageName(UINT m) {
  switch (m) {
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    case WM_SETTEXT: return "WM_SETTEXT";
    case BM_SETSTATE: return "BM_SETSTATE";
    default: return nullptr;
  }
}

// Messages sent the way the control library sends them: focus messages with
// wParam 1 (never a window handle), any WM_SETTEXT or BM_SETSTATE. They are
// logged and handled here, not by the base class. Messages from the system
// (a person clicking and typing) go to the base class as usual.
bool FromOutside(UINT m, WPARAM wp) {
  return ((m == WM_SETFOCUS || m == WM_KILLFOCUS) && wp == 1) || m == BM_SETSTATE;
}

void LogReceived(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  const char* control = ControlName(GetDlgCtrlID(w));
  if (m == WM_SETTEXT)
    Log("%s%s WM_SETTEXT %lu %s", simlog::kMessage, control, static_cast<unsigned long>(wp),
        lp ? reinterpret_cast<const char*>(lp) : "(null)");
  else
    Log("%s%s %s %lu %ld", simlog::kMessage, control, MessageName(m),
        static_cast<unsigned long>(wp), static_cast<long>(lp));
}

LRESULT CALLBACK ButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (FromOutside(m, wp) || m == WM_SETTEXT) LogReceived(w, m, wp, lp);
  if (FromOutside(m, wp)) {
    const int id = GetDlgCtrlID(w);
    if (id == kFrontButton && g_opt.hangMs) Sleep(g_opt.hangMs);
    if (m == BM_SETSTATE && wp != 0) Act(id);
    return 0;
  }
  return CallWindowProcA(g_buttonProc, w, m, wp, lp);
}

LRESULT CALLBACK EditProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (FromOutside(m, wp) || m == WM_SETTEXT) LogReceived(w, m, wp, lp);
  if (FromOutside(m, wp)) return 0;
  return CallWindowProcA(g_editProc, w, m, wp, lp);
}

}  // namespace

void Log(const char* format, ...) {
  if (!g_opt.log) return;
  FILE* f = std::fopen(g_opt.log, "ab");
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}

void Act(int id) {
  if (id == kFrontButton && g_opt.frontIgnoresPresses) Log("%sfront press", simlog::kIgnored);
  else if (id == kFrontButton) StepFront();
  else if (id == kUpd) ApplyLevel();
  else if (id == kCopyButton) CopyCapture();
  else if (id == kSettingsButton) ShowSettingsDialog();
  else Log("%s%s pressed", simlog::kDecoy, ControlName(id));
}

bool RegisterControlClasses() {
  WNDCLASSA base{};
  if (!GetClassInfoA(nullptr, "BUTTON", &base)) return false;
  g_buttonProc = base.lpfnWndProc;
  base.hInstance = g_instance;
  base.lpfnWndProc = ButtonProc;
  base.lpszClassName = "ThunderRT5CommandButton";
  if (!RegisterClassA(&base)) return false;
  if (!GetClassInfoA(nullptr, "EDIT", &base)) return false;
  g_editProc = base.lpfnWndProc;
  base.hInstance = g_instance;
  base.lpfnWndProc = EditProc;
  base.lpszClassName = "ThunderRT5TextBox";
  return RegisterClassA(&base) != 0;
}

}  // namespace sim
