// Collects the debug-string lines (OutputDebugString) of every process, as
// a debug-output viewer does: it serves the system's DBWIN_BUFFER protocol
// on a thread of its own.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// Starts listening, once per process; false when another listener holds
// the buffer or the system refuses.
bool StartDebugListener();
// The lines received since the last call (or since the start) that begin
// with `prefix`, in order; the others are dropped.
std::vector<std::string> TakeDebugLines(const char* prefix);

}  // namespace e2e
