// A simulated window system: a tree of windows with class, text and top
// edge, top-level windows in enumeration order, and a log of every call
// and message in order.
#pragma once
#include <string>
#include <vector>

#include "scopelib/drivecore.h"

namespace sim {

struct Window {
  std::string className, text;
  std::int32_t top = 0;
  scope::Handle parent = 0;
  bool alive = true;
  bool hung = false;  // not responding: Windows gives up on it at once
  bool slow = false;  // handles nothing within the timeout
  std::uint32_t refuse = 0;  // messages to it fail at once with this error
  std::uint32_t timeoutError = scope::kErrorTimeout;  // the error after hung or slow (0: Windows 2000)
  bool stepsFront = false;  // a front button: each pushed state steps its caption / \ X
};

struct Desktop {
  std::vector<Window> windows;          // handle = index + 1
  std::vector<scope::Handle> topLevel;  // enumeration order
  std::vector<std::string> calls;
  std::vector<std::string> trace;  // the library's debug-string lines
  std::uint32_t clock = 0;         // GetTickCount; a slow window's timeout advances it

  scope::Handle Add(scope::Handle parent, const std::string& cls, const std::string& text,
                    std::int32_t top = 0) {
    windows.push_back({cls, text, top, parent});
    const scope::Handle h = windows.size();
    if (parent == 0) topLevel.push_back(h);
    return h;
  }
  Window& operator[](scope::Handle h) { return windows.at(h - 1); }
  void Close(scope::Handle h) {
    (*this)[h].alive = false;
    for (std::size_t i = 0; i < windows.size(); ++i)
      if (windows[i].parent == h) windows[i].alive = false;
  }
  // The messages sent, as "handle:message:wParam:lParam" (lParam of
  // WM_SETTEXT as its text).
  std::vector<std::string> Messages() const;
  int Count(const std::string& prefix) const;
};

extern Desktop g_desktop;
extern const scope::WinPlatform kSimWinPlatform;

}  // namespace sim
