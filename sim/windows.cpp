// scopesim's windows: the main window with its channel frames and front
// button, the "Device Ch1 setting" dialog with "Upd", the level box and
// the decoys, and an optional second main window.
#include "sim.h"
#include "simlog.h"

namespace sim {
namespace {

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

LRESULT CALLBACK FormProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED) Act(LOWORD(wp));
      return 0;
    case WM_TIMER:
      if (wp == kStreamTimer) {
        StreamTick();
        return 0;
      }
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
      // Closing the settings dialog hides it ("Settings" shows it again);
      // closing the main window ends the application.
      if (w == g_dialog) ShowWindow(w, SW_HIDE);
      else DestroyWindow(g_main);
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

void CreateSettingsDialog() {
  // The dialog's band: what lies less than 150 pixels below its top edge.
  // In child order: a decoy above the real control, the real one, a decoy
  // below the band, and a fourth one that a search of the first three
  // never reaches (it lies lower than the real one, inside the band).
  g_dialog = CreateWindowExA(WS_EX_TOOLWINDOW, "ThunderRT5Form", "Device Ch1 setting",
                             WS_POPUP | WS_CAPTION, 680, 40, 300, 300, nullptr, nullptr,
                             g_instance, nullptr);
  // With --upd-below-band every "Upd" lies below the band.
  if (g_opt.noUpd) {
    // No "Upd" button at all.
  } else if (g_opt.updBelowBand) {
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 170, 60, 24, kUpd);
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 200, 60, 24, kUpdDecoyLow);
  } else {
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 4, 60, 24, kUpdDecoyHigh);
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 80, 60, 24, kUpd);
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 200, 60, 24, kUpdDecoyLow);
    Child(g_dialog, "ThunderRT5CommandButton", "Upd", 0, 200, 112, 60, 24, kUpdDecoyFourth);
  }
  // With --no-level-box the dialog has no text box at all.
  if (!g_opt.noLevelBox) {
    Child(g_dialog, "ThunderRT5TextBox", "", ES_AUTOHSCROLL, 100, 4, 80, 22, kBoxDecoyHigh,
          WS_EX_CLIENTEDGE);
    g_box = Child(g_dialog, "ThunderRT5TextBox", g_opt.boxText, ES_AUTOHSCROLL, 100, 80, 80, 22,
                  kBox, WS_EX_CLIENTEDGE);
    Child(g_dialog, "ThunderRT5TextBox", "", ES_AUTOHSCROLL, 100, 200, 80, 22, kBoxDecoyLow,
          WS_EX_CLIENTEDGE);
    Child(g_dialog, "ThunderRT5TextBox", "", ES_AUTOHSCROLL, 100, 112, 80, 22, kBoxDecoyFourth,
          WS_EX_CLIENTEDGE);
  }
  Child(g_dialog, "STATIC", "Trigger level:", 0, 10, 83, 85, 20, 0);
  ShowWindow(g_dialog, SW_SHOWNOACTIVATE);
}

}  // namespace

bool RegisterFormClasses() {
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
  return RegisterClassA(&wc) != 0;
}

void CreateWindows() {
  g_main = CreateWindowExA(0, "ThunderRT5Form", simlog::kMainTitle, WS_OVERLAPPEDWINDOW, 20, 20,
                           640, 440, nullptr, nullptr, g_instance, nullptr);
  HWND ch2 = Child(g_main, "ThunderRT5Frame", "  CH2", 0, 490, 10, 130, 70, 0);
  Child(ch2, "ThunderRT5CommandButton", "/", 0, 12, 24, 40, 30, kCh2Button);
  HWND ch1 = Child(g_main, "ThunderRT5Frame", "  CH1", 0, 490, 90, 130, 70, 0);
  if (!g_opt.noFrontButton)
    g_frontButton =
        Child(ch1, "ThunderRT5CommandButton", kFronts[g_front], 0, 12, 24, 40, 30, kFrontButton);
  Child(ch1, "STATIC", "Front", 0, 60, 32, 60, 20, 0);
  Child(g_main, "BUTTON", "Settings...", 0, 490, 270, 130, 30, kSettingsButton);
  Child(g_main, "BUTTON", "Copy capture", 0, 490, 310, 130, 30, kCopyButton);
  g_status = Child(g_main, "STATIC", "", SS_LEFTNOWORDWRAP, 10, 395, 610, 18, 0);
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
  if (g_opt.dialog) CreateSettingsDialog();
}

void ShowSettingsDialog() {
  if (g_dialog == nullptr) CreateSettingsDialog();
  ShowWindow(g_dialog, SW_SHOWNORMAL);
  SetForegroundWindow(g_dialog);
}

}  // namespace sim
