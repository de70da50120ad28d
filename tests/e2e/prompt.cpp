/*
 * Finds a prompt by title and process, then reads, fills in and ends it through window messages.
 * WaitPrompt yields the handle the other functions take, and no state is kept between calls. Text
 * is sent synchronously but the ending input is posted, so the field is filled before the prompt
 * acts on it.
 */
#include "prompt.h"

namespace e2e {

HWND WaitPrompt(const Process& p, HWND previous, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  // Unsigned subtraction keeps the elapsed time right even when the tick count wraps to zero.
  while (GetTickCount() - start < Ms(timeoutMs)) {
    HWND d = WaitForBox(kPromptTitle, p.id, 200);
    if (d && d != previous && IsWindow(d)) {
      Pause(30);
      return d;
    }
    Pause(10);
  }
  return nullptr;
}

HWND AnswerField(HWND prompt) { return FindWindowExA(prompt, nullptr, "Edit", nullptr); }

std::string FieldText(HWND prompt) {
  HWND edit = AnswerField(prompt);
  const LRESULT n = SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0);
  // WM_GETTEXT counts the terminator in its size but not in its result: "abc" needs 4 bytes,
  // returns 3.
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  const LRESULT got = SendMessageA(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

void Type(HWND prompt, const char* text) {
  HWND edit = AnswerField(prompt);
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  const LRESULT n = SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0);
  // Equal start and end select nothing and just place the caret.
  SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(n), n);
}

void Answer(HWND prompt, const char* text, How how) {
  HWND edit = AnswerField(prompt);
  if (text) Type(prompt, text);
  switch (how) {
    case How::Enter:
      // The lParam carries repeat count 1 and scan code 0x1C; the key-up adds the two top bits,
      // previously down and released.
      PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
      PostMessageA(edit, WM_KEYUP, VK_RETURN, 0xC01C0001);
      break;
    case How::OkButton:
      PostMessageA(FindWindowExA(prompt, nullptr, "Button", "OK"), BM_CLICK, 0, 0);
      break;
    case How::Escape:
      PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      PostMessageA(edit, WM_KEYUP, VK_ESCAPE, 0xC0010001);
      break;
    case How::Close:
      PostMessageA(prompt, WM_CLOSE, 0, 0);
      break;
  }
  const DWORD start = GetTickCount();
  while (IsWindow(prompt) && GetTickCount() - start < Ms(5000)) Pause(10);
}

}  // namespace e2e
