// The clipboard access library's logic: find a capture on the clipboard,
// hold the clipboard while the caller asks about it, copy it out and empty
// the clipboard. All platform work goes through ClipPlatform, so the same
// logic runs over the Win32 clipboard and over a simulated one.
//
// States: Idle (ClipIsOpen 0) and Holding (ClipIsOpen 1: the clipboard is
// open on the caller's thread with a capture found). The exports of
// include/scopeclip.h forward to the functions below.
#pragma once
#include <cstddef>
#include <cstdint>

namespace scope {

using Handle = std::uintptr_t;

// The platform operations the library uses, named after the Win32 calls,
// with what the logic relies on of each.
struct ClipPlatform {
  // Opens the clipboard for this thread unless another program holds it
  // open. The result is not examined: a failed open shows as an empty
  // enumeration.
  int (*OpenClipboard)(Handle owner);
  // With 0: the first format on the clipboard, in the order the placing
  // program put them there; 0 when it is empty or not open for us.
  std::uint32_t (*EnumClipboardFormats)(std::uint32_t format);
  // The data handle of that format, 0 when there is none.
  Handle (*GetClipboardData)(std::uint32_t format);
  // The size of the handle's block in bytes; 0 for handle 0.
  std::size_t (*GlobalSize)(Handle memory);
  // The block's first byte, or null when it cannot be locked; the unlock
  // ends that use.
  void* (*GlobalLock)(Handle memory);
  int (*GlobalUnlock)(Handle memory);
  // Writes the format's registered name, zero-terminated and cut to
  // capacity - 1 characters; may write nothing. Result not examined.
  int (*GetClipboardFormatNameA)(std::uint32_t format, char* name, int capacity);
  // Removes every format from the clipboard we hold open; 0 when it
  // failed (the clipboard is not open on this thread).
  int (*EmptyClipboard)();
  // Closes the clipboard we hold open; 0 when it was not open on this
  // thread (the clipboard then stays open on the thread that opened it).
  int (*CloseClipboard)();
  // Suspends the thread for that many milliseconds.
  void (*Sleep)(std::uint32_t milliseconds);
  // The calling thread's id: the clipboard belongs to the thread that
  // opened it, and the trace names that thread when another cannot close it.
  std::uint32_t (*GetCurrentThreadId)();
  // One line of the diagnostic trace (the Win32 adapter hands it to the
  // bounded channel writer); costs next to nothing when nobody listens.
  void (*Trace)(const char* line);
};

// The identifiers under which a capture is accepted, as whole numbers.
constexpr std::uint32_t kCaptureFormatFirst = 0xC000;
constexpr std::uint32_t kCaptureFormatLast = 0xCFFF;

// Capacity, zero included, with which a format name is fetched.
constexpr int kClipFormatNameMax = 100;

// Process-wide state of the library, set up by ClipAttach on process attach.
struct ClipState {
  const ClipPlatform* os;
  // 1 while Holding, 0 while Idle.
  std::int32_t ClipIsOpen;
  // The first format the latest open attempt saw; while Holding, the
  // capture's format. -1 after a name request while Idle; 0 after attach.
  std::int32_t ClipFormat;
  // The capture's data handle, taken when it was found; 0 after attach.
  Handle ClipHandle;
  // The size of ClipHandle's block (at most INT32_MAX); -1 after attach and
  // after an open that found no capture.
  std::int32_t ClipSize;
  // The registered name of ClipFormat, at most 99 characters and a zero;
  // empty after attach, after a name request while Idle, and for a format
  // that has no registered name.
  char ClipFormatName[kClipFormatNameMax];
  // For the trace: the attempt (from 1) that found the held capture. The
  // line about a capture is written once the clipboard is closed again, so
  // that tracing never lengthens the time the clipboard is held.
  std::int32_t FoundAtAttempt;
  // The thread that opened the clipboard for the held capture: only that
  // thread can close it.
  std::uint32_t OpenedOnThread;
};

// Why ClipOpen answered as it did.
enum class OpenOutcome {
  Captured,        // a capture was found: Holding, ClipSize is its size
  AlreadyHolding,  // called while Holding: nothing changed
  NoAttempts,      // attempts was negative: the clipboard was not touched
  NoCapture,       // no attempt found a capture: Idle, clipboard untouched
};

// Process attach: Idle, ClipFormat 0, ClipHandle 0, ClipSize -1, empty name.
void ClipAttach(ClipState& s, const ClipPlatform* os);
// Process detach: while Holding, closes the clipboard (the capture stays).
// Returns false when the clipboard stays held: the library was unloaded
// on a thread other than the one that opened it, and the trace says so.
bool ClipDetach(ClipState& s);

// Makes attempts + 1 attempts (none when negative), each opening the
// clipboard and taking its first format when that lies in 0xC000..0xCFFF;
// a rejected attempt closes the clipboard and sleeps 1 ms.
OpenOutcome FindCapture(ClipState& s, std::int32_t attempts);
// OpenClipBoard: ClipSize after a capture was found, else -1 (also -1 while
// already Holding).
std::int32_t ClipOpen(ClipState& s, std::int32_t attempts);
// ClipBoardFormatName: Holding, fetches the name and returns ClipFormat;
// Idle, empties the name and returns -1. Copies the name into buffer, at
// most max characters (a negative max sets no limit), then one zero byte.
std::int32_t ClipFormatNameCopy(ClipState& s, char* buffer, std::int32_t max);
// ReadClipBoard: Holding, copies min(count, ClipSize) bytes when count > 0
// and the block locks, then empties and closes the clipboard: Idle. Idle:
// nothing. Returns 0.
std::int32_t ClipRead(ClipState& s, void* buffer, std::int32_t count);
// CloseClipBoard: Holding, closes the clipboard and leaves the capture:
// Idle. Idle: nothing. Returns 0.
std::int32_t ClipClose(ClipState& s);

}  // namespace scope
