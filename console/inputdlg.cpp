#include "inputdlg.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "common/debugchannel.h"

namespace scope {
namespace {

constexpr int kPromptId = 100;
constexpr int kAnswerId = 101;

struct Request {
  const char* title;
  const char* prompt;
  const char* initial;
  char* answer;       // set when the dialog ends
  bool outOfMemory;
};

char* Duplicate(const char* text) {
  const std::size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

HWND AddControl(HWND dialog, const char* cls, const char* text, DWORD style, DWORD exStyle,
                int x, int y, int w, int h, int id) {
  HWND c = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE)),
                           nullptr);
  if (c != nullptr)
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return c;
}

// Builds the dialog's controls. False when one of them cannot be made or
// the answer field cannot hold the default answer: such a dialog must not
// be shown, since OK would return an answer nobody gave.
bool Init(HWND dialog, Request* r) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(r));
  SetWindowTextA(dialog, r->title);
  // 300 x 130 outside, centred on the primary screen.
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2 - 150;
  const int y = GetSystemMetrics(SM_CYSCREEN) / 2 - 65;
  SetWindowPos(dialog, HWND_TOP, x, y, 300, 130, 0);
  HWND prompt = AddControl(dialog, "STATIC", r->prompt, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 10,
                           10, 280, 22, kPromptId);
  // The field is made empty and filled afterwards: a window text as long as
  // a long answer can make the creation itself fail.
  HWND edit = AddControl(dialog, "EDIT", "", ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP,
                         WS_EX_CLIENTEDGE, 10, 32, 275, 21, kAnswerId);
  HWND ok = AddControl(dialog, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 110, 67, 80, 25,
                       IDOK);
  if (prompt == nullptr || edit == nullptr || ok == nullptr) return false;
  const std::size_t wanted = std::strlen(r->initial);
  if (!SetWindowTextA(edit, r->initial) ||
      static_cast<std::size_t>(GetWindowTextLengthA(edit)) != wanted)
    return false;
  SendMessageA(dialog, DM_SETDEFID, IDOK, 0);
  // Caret at the end, nothing selected: typing adds to the default.
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, wanted, wanted);
  SendMessageA(edit, EM_SCROLLCARET, 0, 0);
  SetForegroundWindow(dialog);
  BringWindowToTop(dialog);
  return true;
}

void Finish(HWND dialog, Request* r, bool confirmed) {
  if (confirmed) {
    HWND edit = GetDlgItem(dialog, kAnswerId);
    const int length = GetWindowTextLengthA(edit);
    r->answer = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (r->answer) {
      const int got = GetWindowTextA(edit, r->answer, length + 1);
      r->answer[got < 0 ? 0 : got] = '\0';
    }
  } else {
    r->answer = Duplicate("");
  }
  r->outOfMemory = r->answer == nullptr;
  EndDialog(dialog, 1);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* r = reinterpret_cast<Request*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      if (!Init(dialog, reinterpret_cast<Request*>(lParam))) {
        // Through the bounded writer: the error box that follows must not
        // wait for a listener that does not read.
        DebugChannelBeginCall();
        DebugChannelWrite("scopetrig: the input dialog's controls could not be made or filled");
        EndDialog(dialog, 0);  // reported to the caller as a dialog that cannot open
      }
      return FALSE;  // focus already set
    case WM_COMMAND:
      // Enter reaches here as IDOK (the default button), Escape and a close
      // request as IDCANCEL.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        Finish(dialog, r, LOWORD(wParam) == IDOK);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// An empty dialog template; the controls are made in WM_INITDIALOG with
// pixel coordinates.
struct alignas(4) EmptyTemplate {
  DLGTEMPLATE header;
  WORD menu, windowClass, title;
};

}  // namespace

bool AskAnswer(const char* title, const char* prompt, const char* initial, char** answer) {
  EmptyTemplate t{};
  t.header.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFOREGROUND;
  t.header.cdit = 0;
  t.header.cx = 200;
  t.header.cy = 80;
  Request r{title, prompt, initial, nullptr, false};
  const INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), &t.header, nullptr,
                                                 DialogProc, reinterpret_cast<LPARAM>(&r));
  if (result <= 0 || r.outOfMemory) {
    std::free(r.answer);
    *answer = nullptr;
    return false;
  }
  *answer = r.answer;
  return true;
}

}  // namespace scope
