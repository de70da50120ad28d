// The debug-string channel, written with bounded waits (Win32 only). This
// is the one place where the tools' trace lines leave the process: every
// line of every binary goes through DebugChannelWrite.
//
// OutputDebugStringA waits without end for the channel's mutex
// "DBWinMutex" and up to 10 s for a listener to take the previous line, so
// a frozen debug-output viewer, or any process holding that mutex, would
// hold up every call that traces. DebugChannelWrite speaks the same DBWIN
// protocol itself, with waits that depend on how the listener has been
// doing:
//   - a listener that took the last line in time may use the whole of the
//     call's budget (kCallWaitMs from DebugChannelBeginCall) for the next
//     one: a reading listener on a busy machine waits for the scheduler,
//     not for us, and gets every line;
//   - a listener that missed a line (it stopped reading, or a writer holds
//     the mutex) gets at most kMissedLineWaitMs a line until it takes one
//     again: it costs a call little more than kCallWaitMs once, then next
//     to nothing.
// A line that cannot be delivered in time is dropped; the next line that
// gets through says how many were. With nobody listening it returns at
// once, and looks for a listener again only kQuietRecheckMs later (a
// listener started in between misses at most that much); with a debugger
// attached it hands the line to OutputDebugStringA, which then goes to the
// debugger.
#pragma once

namespace scope {

constexpr unsigned kCallWaitMs = 100;
constexpr unsigned kMissedLineWaitMs = 10;
constexpr unsigned kQuietRecheckMs = 100;

// Starts the wait budget of one call of an export (or one program step).
void DebugChannelBeginCall();
// Writes one line (the listener adds no line end; none is needed).
void DebugChannelWrite(const char* line);

}  // namespace scope
