// scopectl's console side (Win32): stdout and stderr as plain bytes, and
// the console control events (Ctrl+C, Ctrl+Break, closing the console).
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

namespace ctl {

// Writes bytes to stdout unchanged; false when they could not all go out.
bool WriteOut(const char* data, std::size_t n);
inline bool WriteOut(const std::string& s) { return WriteOut(s.data(), s.size()); }

// One message line on stderr: "scopectl: <text>" and a line end.
void Message(const std::string& text);

// The system's text for an error code: "error <n>: <text>".
std::string ErrorText(DWORD code);

// Catches Ctrl+C, Ctrl+Break and the console closing (also when Ctrl+C was
// disabled for this process by whoever started it). The handler runs on a
// thread of its own: it only sets InterruptEvent(); the main thread looks
// at it between steps and finishes the step it is in. On a console close
// the handler waits (up to 4.5 s, Windows' limit is 5 s) until the main
// thread has called WorkFinished().
void InstallInterruptHandler();
HANDLE InterruptEvent();
// Auto-reset, set by every event (wakes a wait for the next one), and how
// many events came so far.
HANDLE EachInterruptEvent();
long InterruptCount();
// The console is closing, or the user logging off: Windows ends the
// process about 5 s after the event.
bool Closing();
bool Interrupted();
void WorkFinished();

}  // namespace ctl
