#include "ctl/capture/notify.h"

#include <cstdlib>

#include "ctl/capture/clip.h"
#include "ctl/console.h"

namespace ctl {

namespace {

constexpr UINT kClipboardUpdate = 0x031D;  // WM_CLIPBOARDUPDATE (Vista on)
using ListenerProc = BOOL(WINAPI*)(HWND);

bool g_changed = false;
unsigned long g_notes = 0;  // notifications since TakeNotes()
bool g_listening = false;  // in the format listener list
bool g_inChain = false;    // in the viewer chain
HWND g_next = nullptr;     // the next window of the viewer chain

FARPROC User32(const char* name) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  return user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
}

LRESULT CALLBACK NotifyProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case kClipboardUpdate:
      g_changed = true;
      ++g_notes;
      return 0;
    case WM_DRAWCLIPBOARD:
      g_changed = true;
      ++g_notes;
      if (g_next != nullptr) {
        DWORD_PTR ignored;
        SendMessageTimeoutA(g_next, m, wp, lp, SMTO_ABORTIFHUNG, 5000, &ignored);
      }
      return 0;
    case WM_CHANGECBCHAIN:
      if (reinterpret_cast<HWND>(wp) == g_next) {
        g_next = reinterpret_cast<HWND>(lp);
      } else if (g_next != nullptr) {
        DWORD_PTR ignored;
        SendMessageTimeoutA(g_next, m, wp, lp, SMTO_ABORTIFHUNG, 5000, &ignored);
      }
      return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

bool ClipboardNotifier::Start() {
  HWND window = OwnWindow();
  if (window == nullptr) return false;
  SetOwnWindowHandler(NotifyProc);
  const char* force = std::getenv("SCOPECTL_USE_VIEWER_CHAIN");
  const bool chain = force != nullptr && force[0] == '1';
  auto add = reinterpret_cast<ListenerProc>(
      reinterpret_cast<void*>(User32("AddClipboardFormatListener")));
  if (!chain && add != nullptr && add(window)) {
    g_listening = true;
    g_changed = true;
    g_notes = 0;
    return true;
  }
  // Joining the chain sends WM_DRAWCLIPBOARD at once, which sets g_changed.
  SetLastError(0);
  g_next = SetClipboardViewer(window);
  g_inChain = g_next != nullptr || GetLastError() == 0;
  g_changed = true;
  g_notes = 0;  // joining is no change of the clipboard
  return g_inChain;
}

void ClipboardNotifier::Stop() {
  if (g_listening) {
    auto remove = reinterpret_cast<ListenerProc>(
        reinterpret_cast<void*>(User32("RemoveClipboardFormatListener")));
    if (remove != nullptr) remove(OwnWindow());
    g_listening = false;
  }
  if (g_inChain) {
    ChangeClipboardChain(OwnWindow(), g_next);
    g_inChain = false;
    g_next = nullptr;
  }
}

bool ClipboardNotifier::viewerChain() const { return g_inChain; }

unsigned long ClipboardNotifier::TakeNotes() {
  const unsigned long n = g_notes;
  g_notes = 0;
  return n;
}

ClipboardNotifier::Wait ClipboardNotifier::WaitForChange(DWORD timeoutMs, HANDLE other) {
  const DWORD start = GetTickCount();
  HANDLE handles[2] = {InterruptEvent(), other};
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (Interrupted()) return kInterrupted;
    if (other != nullptr && WaitForSingleObject(other, 0) == WAIT_OBJECT_0) return kSignalled;
    if (g_changed) {
      g_changed = false;
      return kChanged;
    }
    DWORD wait = INFINITE;
    if (timeoutMs != INFINITE) {
      const DWORD spent = GetTickCount() - start;
      if (spent >= timeoutMs) return kTimeout;
      wait = timeoutMs - spent;
    }
    MsgWaitForMultipleObjects(other != nullptr ? 2 : 1, handles, FALSE, wait, QS_ALLINPUT);
  }
}

}  // namespace ctl
