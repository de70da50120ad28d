// scopesim.exe: a substitute for the VARNIK digital oscilloscope
// application, for demos and end-to-end tests. It shows the windows the
// tools look for (main window, "  CH1" frame with the front button, the
// "Device Ch1 setting" dialog with "Upd" and the level box, plus decoys
// that only a wrong search would touch), acts on the messages the control
// library sends, draws a live waveform with its trigger, and can place a
// capture record of that waveform on the clipboard.
//
// Options:
//   --log FILE        append every message its controls get, and what it
//                     applied, to FILE (one line each, flushed at once)
//   --front C         initial front: / \ or X (default /)
//   --level N         initial trigger level (default 128)
//   --copy            place a capture on the clipboard at start
//   --no-dialog       do not show the settings dialog
//   --box-text T      the level box starts out holding T
//   --upd-below-band  every "Upd" button sits 150 pixels or more below the
//                     dialog's top edge
//   --hang-ms N       the front button takes N ms to handle a message
//   --second-main     show a second main window (title beginning the same,
//                     its own "  CH1" frame and front button, which only
//                     logs its presses)
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kMainTitle[] = "VARNIK digital oscilloscope - substitute";
const char kCaptureFormat[] = "VARNIK Capture Record";
const char* const kFronts[3] = {"/", "\\", "X"};
constexpr int kSamples = 1000;

enum ControlId {
  kFrontButton = 100, kCh2Button, kCopyButton, kSecondFront,
  kUpdDecoyHigh = 200, kUpd, kUpdDecoyLow, kUpdDecoyFourth,
  kBoxDecoyHigh = 300, kBox, kBoxDecoyLow, kBoxDecoyFourth,
};

struct Options {
  const char* log = nullptr;
  int front = 0;  // index into kFronts
  int level = 128;
  bool copy = false, dialog = true, updBelowBand = false, secondMain = false;
  const char* boxText = "";
  DWORD hangMs = 0;
} g_opt;

HINSTANCE g_instance;
HWND g_main, g_dialog, g_frontButton, g_box;
WNDPROC g_buttonProc, g_editProc;
int g_front = 0, g_level = 128, g_phase = 0;  // g_front: index into kFronts
UINT g_format;

void Log(const char* fmt, ...) {
  if (!g_opt.log) return;
  FILE* f = std::fopen(g_opt.log, "ab");
  if (!f) return;
  va_list args;
  va_start(args, fmt);
  std::vfprintf(f, fmt, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}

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

// One sample of the displayed waveform: a damped square-ish wave riding
// on a sine, 0..255.
int Sample(int i, int phase) {
  const double t = (i + phase) * 0.0314159;
  const double v = 128 + 70 * std::sin(t) + 25 * std::sin(3 * t) + 6 * std::sin(17 * t);
  return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

void PutLE32(unsigned char* p, const void* v) { std::memcpy(p, v, 4); }  // x86 is little-endian

void CopyCapture() {
  const int size = 36 + kSamples;
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!mem) return;
  auto* r = static_cast<unsigned char*>(GlobalLock(mem));
  std::memset(r, 0, size);
  std::memcpy(r, "CH1WAV", 6);
  r[6] = 36;                              // AtrLen
  r[7] = 50;                              // smpGrid: samples per division
  r[8] = kSamples >> 8; r[9] = kSamples & 0xFF;          // smpLen, big-endian
  r[10] = (kSamples / 2) >> 8; r[11] = (kSamples / 2) & 0xFF;  // smpTrig
  const float dT = 1e-6f, delay = -5e-4f, att = 10.0f, range = 5.0f, mid = 0.25f;
  PutLE32(r + 12, &dT);
  PutLE32(r + 16, &delay);
  PutLE32(r + 20, &att);
  PutLE32(r + 24, &range);
  PutLE32(r + 28, &mid);
  r[32] = static_cast<unsigned char>(g_front + 1);  // DigMode: the front
  r[34] = static_cast<unsigned char>(g_level);      // ChanMode: the level
  for (int i = 0; i < kSamples; ++i) r[36 + i] = static_cast<unsigned char>(Sample(i, g_phase));
  GlobalUnlock(mem);
  if (OpenClipboard(g_main)) {
    EmptyClipboard();
    if (!SetClipboardData(g_format, mem)) GlobalFree(mem);
    CloseClipboard();
    Log("COPIED %d bytes", size);
  } else {
    GlobalFree(mem);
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
  Log("APPLIED front %s", kFronts[g_front]);
  InvalidateRect(g_main, nullptr, FALSE);
}

void ApplyLevel() {
  char text[64] = {0};
  CallWindowProcA(g_editProc, g_box, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end != text && *end == '\0' && v >= 0 && v <= 255) {
    g_level = static_cast<int>(v);
    Log("APPLIED level %d", g_level);
  } else {
    Log("REJECTED level '%s'", text);
  }
  SetOwnText(g_box, g_editProc, "");  // ready for the next level
  InvalidateRect(g_main, nullptr, FALSE);
}

void Act(int id) {
  if (id == kFrontButton) StepFront();
  else if (id == kUpd) ApplyLevel();
  else if (id == kCopyButton) CopyCapture();
  else Log("DECOY %s pressed", ControlName(id));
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
    Log("MSG %s WM_SETTEXT %lu %s", control, static_cast<unsigned long>(wp),
        lp ? reinterpret_cast<const char*>(lp) : "(null)");
  else
    Log("MSG %s %s %lu %ld", control, MessageName(m), static_cast<unsigned long>(wp),
        static_cast<long>(lp));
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

LRESULT CALLBACK FrameProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      r.top += 7;
      DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
      char text[32];
      GetWindowTextA(w, text, sizeof text);
      SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      TextOutA(dc, 8, 0, text, lstrlenA(text));
      EndPaint(w, &ps);
      return 0;
    }
    case WM_COMMAND:
      return SendMessageA(GetParent(w), m, wp, lp);
  }
  return DefWindowProcA(w, m, wp, lp);
}

void DrawScope(HDC dc, const RECT& area) {
  HBRUSH black = CreateSolidBrush(RGB(0, 20, 0));
  FillRect(dc, &area, black);
  DeleteObject(black);
  const int w = area.right - area.left, h = area.bottom - area.top;
  HPEN grid = CreatePen(PS_DOT, 1, RGB(0, 90, 0));
  HGDIOBJ old = SelectObject(dc, grid);
  SetBkMode(dc, TRANSPARENT);
  for (int i = 1; i < 10; ++i) {
    MoveToEx(dc, area.left + w * i / 10, area.top, nullptr);
    LineTo(dc, area.left + w * i / 10, area.bottom);
  }
  for (int i = 1; i < 8; ++i) {
    MoveToEx(dc, area.left, area.top + h * i / 8, nullptr);
    LineTo(dc, area.right, area.top + h * i / 8);
  }
  auto y = [&](int v) { return area.bottom - 1 - v * (h - 2) / 255; };
  HPEN trace = CreatePen(PS_SOLID, 2, RGB(80, 255, 80));
  SelectObject(dc, trace);
  const int shown = 500;
  for (int i = 0; i < shown; ++i) {
    const int x = area.left + i * w / shown;
    if (i == 0) MoveToEx(dc, x, y(Sample(i, g_phase)), nullptr);
    else LineTo(dc, x, y(Sample(i, g_phase)));
  }
  HPEN trig = CreatePen(PS_DASH, 1, RGB(255, 200, 0));
  SelectObject(dc, trig);
  MoveToEx(dc, area.left, y(g_level), nullptr);
  LineTo(dc, area.right, y(g_level));
  SelectObject(dc, old);
  DeleteObject(grid);
  DeleteObject(trace);
  DeleteObject(trig);
  char text[96];
  std::snprintf(text, sizeof text, "CH1  Trigger level %d  front %s", g_level, kFronts[g_front]);
  SetTextColor(dc, RGB(255, 200, 0));
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TextOutA(dc, area.left + 6, area.top + 4, text, lstrlenA(text));
}

LRESULT CALLBACK FormProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) Act(LOWORD(wp));
      return 0;
    case WM_TIMER:
      g_phase = (g_phase + 7) % 2000;
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      if (w == g_main) DrawScope(dc, RECT{10, 10, 470, 390});
      EndPaint(w, &ps);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(g_main);
      return 0;
    case WM_DESTROY:
      if (w == g_main) PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

HWND Child(HWND parent, const char* cls, const char* text, DWORD style, int x, int y, int w, int h,
           int id, DWORD ex = 0) {
  HWND c = CreateWindowExA(ex, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), g_instance, nullptr);
  SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  return c;
}

bool Register() {
  WNDCLASSA wc{};
  wc.hInstance = g_instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpfnWndProc = FormProc;
  wc.lpszClassName = "ThunderRT5Form";
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  if (!RegisterClassA(&wc)) return false;
  wc.lpfnWndProc = FrameProc;
  wc.lpszClassName = "ThunderRT5Frame";
  wc.hIcon = nullptr;
  if (!RegisterClassA(&wc)) return false;
  // Buttons and text boxes are the system's own, under the class names the
  // tools look for, with our procedures in front of them.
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

void CreateWindows() {
  g_main = CreateWindowExA(0, "ThunderRT5Form", kMainTitle, WS_OVERLAPPEDWINDOW, 20, 20, 640, 440,
                           nullptr, nullptr, g_instance, nullptr);
  HWND ch2 = Child(g_main, "ThunderRT5Frame", "  CH2", 0, 490, 10, 130, 70, 0);
  Child(ch2, "ThunderRT5CommandButton", "/", 0, 12, 24, 40, 30, kCh2Button);
  HWND ch1 = Child(g_main, "ThunderRT5Frame", "  CH1", 0, 490, 90, 130, 70, 0);
  g_frontButton = Child(ch1, "ThunderRT5CommandButton", kFronts[g_front], 0, 12, 24, 40, 30, kFrontButton);
  Child(ch1, "STATIC", "Front", 0, 60, 32, 60, 20, 0);
  Child(g_main, "BUTTON", "Copy capture", 0, 490, 350, 130, 30, kCopyButton);
  ShowWindow(g_main, SW_SHOW);
  SetTimer(g_main, 1, 200, nullptr);
  if (g_opt.secondMain) {
    HWND second = CreateWindowExA(0, "ThunderRT5Form", "VARNIK digital oscilloscope - second",
                                  WS_OVERLAPPEDWINDOW, 60, 480, 300, 140, nullptr, nullptr,
                                  g_instance, nullptr);
    HWND frame = Child(second, "ThunderRT5Frame", "  CH1", 0, 10, 10, 130, 70, 0);
    Child(frame, "ThunderRT5CommandButton", "/", 0, 12, 24, 40, 30, kSecondFront);
    ShowWindow(second, SW_SHOWNOACTIVATE);
  }
  if (!g_opt.dialog) return;

  // The dialog's band: what lies less than 150 pixels below its top edge.
  // In child order: a decoy above the real control, the real one, a decoy
  // below the band, and a fourth one that a search of the first three
  // never reaches (it lies lower than the real one, inside the band).
  g_dialog = CreateWindowExA(WS_EX_TOOLWINDOW, "ThunderRT5Form", "Device Ch1 setting",
                             WS_POPUP | WS_CAPTION, 680, 40, 300, 300, nullptr, nullptr,
                             g_instance, nullptr);
  // With --upd-below-band every "Upd" lies below the band.
  if (g_opt.updBelowBand) {
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 170, 60, 24, kUpd);
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 200, 60, 24, kUpdDecoyLow);
  } else {
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 4, 60, 24, kUpdDecoyHigh);
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 80, 60, 24, kUpd);
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 200, 60, 24, kUpdDecoyLow);
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 112, 60, 24, kUpdDecoyFourth);
  }
  Child(g_dialog, "ThunderRT5TextBox", "", ES_AUTOHSCROLL, 100, 4, 80, 22, kBoxDecoyHigh,
        WS_EX_CLIENTEDGE);
  g_box = Child(g_dialog, "ThunderRT5TextBox", g_opt.boxText, ES_AUTOHSCROLL, 100, 80, 80, 22,
                kBox, WS_EX_CLIENTEDGE);
  Child(g_dialog, "ThunderRT5TextBox", "", ES_AUTOHSCROLL, 100, 200, 80, 22, kBoxDecoyLow,
        WS_EX_CLIENTEDGE);
  Child(g_dialog, "ThunderRT5TextBox", "", ES_AUTOHSCROLL, 100, 112, 80, 22, kBoxDecoyFourth,
        WS_EX_CLIENTEDGE);
  Child(g_dialog, "STATIC", "Trigger level:", 0, 10, 83, 85, 20, 0);
  ShowWindow(g_dialog, SW_SHOWNOACTIVATE);
}

void ParseOptions() {
  for (int i = 1; i < __argc; ++i) {
    const char* a = __argv[i];
    const char* next = i + 1 < __argc ? __argv[i + 1] : "";
    if (!std::strcmp(a, "--log")) g_opt.log = next, ++i;
    else if (!std::strcmp(a, "--front")) {
      for (int f = 0; f < 3; ++f)
        if (!std::strcmp(next, kFronts[f]) || (f == 2 && !std::strcmp(next, "x"))) g_opt.front = f;
      ++i;
    } else if (!std::strcmp(a, "--level")) g_opt.level = std::atoi(next) & 0xFF, ++i;
    else if (!std::strcmp(a, "--copy")) g_opt.copy = true;
    else if (!std::strcmp(a, "--no-dialog")) g_opt.dialog = false;
    else if (!std::strcmp(a, "--second-main")) g_opt.secondMain = true;
    else if (!std::strcmp(a, "--box-text")) g_opt.boxText = next, ++i;
    else if (!std::strcmp(a, "--upd-below-band")) g_opt.updBelowBand = true;
    else if (!std::strcmp(a, "--hang-ms")) g_opt.hangMs = std::strtoul(next, nullptr, 10), ++i;
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  g_instance = instance;
  ParseOptions();
  g_front = g_opt.front;
  g_level = g_opt.level;
  g_format = RegisterClipboardFormatA(kCaptureFormat);
  if (!Register()) return 1;
  CreateWindows();
  if (g_opt.copy) CopyCapture();
  Log("READY");
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
