// The debug-string channel, written with bounded waits (Win32 only).
//
// OutputDebugStringA waits without end for the channel's mutex
// "DBWinMutex" and up to 10 s for a listener to take the previous line, so
// a frozen debug-output viewer, or any process holding that mutex, would
// hold up every call that traces. DebugChannelWrite speaks the same DBWIN
// protocol itself: at most kLineWaitMs for one line, at most kCallWaitMs
// for all the lines of one call (from DebugChannelBeginCall). A line that
// cannot be delivered in time is dropped; the next line that gets through
// says how many were. With nobody listening it returns at once, and looks
// for a listener again only kQuietRecheckMs later (a listener started in
// between misses at most that much); with a debugger attached it hands the
// line to OutputDebugStringA.
#pragma once

namespace scope {

constexpr unsigned kLineWaitMs = 20;
constexpr unsigned kCallWaitMs = 100;
constexpr unsigned kQuietRecheckMs = 100;

// Starts the wait budget of one call of an export (or one program step).
void DebugChannelBeginCall();
// Writes one line (the listener adds no line end; none is needed).
void DebugChannelWrite(const char* line);

}  // namespace scope
