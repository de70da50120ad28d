// Clipboard change notifications for scopectl's window (Win32): the
// clipboard format listener where Windows has it (Vista on, looked up at
// run time), the clipboard viewer chain otherwise (Windows XP), or when
// the environment variable SCOPECTL_USE_VIEWER_CHAIN is 1. No polling.
#pragma once
#include <windows.h>

namespace ctl {

class ClipboardNotifier {
 public:
  ClipboardNotifier() = default;
  ClipboardNotifier(const ClipboardNotifier&) = delete;
  ClipboardNotifier& operator=(const ClipboardNotifier&) = delete;
  ~ClipboardNotifier() { Stop(); }

  // Starts listening; the first wait reports a change at once, so that
  // what is on the clipboard already is looked at too.
  bool Start();
  // Leaves the listener list or the viewer chain (passing the next viewer
  // on to the one before); done on every way out.
  void Stop();

  enum Wait { kChanged, kTimeout, kInterrupted, kSignalled };
  // Handles this thread's messages until the clipboard changed, Ctrl+C or
  // the like came (InterruptEvent), `other` (when given) is signalled, or
  // timeoutMs passed (INFINITE: never).
  Wait WaitForChange(DWORD timeoutMs, HANDLE other = nullptr);
  // The clipboard notifications that came since the last call (the first
  // change reported after Start() is none of them).
  unsigned long TakeNotes();

  bool viewerChain() const;
};

}  // namespace ctl
