#include "clipcore.h"

#include <cstring>

#include "common/trace.h"

namespace scope {
namespace {

const char kPrefix[] = "scopeclip: ";

void Say(ClipState& s, const TraceLine& line) { s.os->Trace(line.text); }

// "capture of format 0xC0DE (found at attempt 1, 40 bytes)"
TraceLine& Capture(TraceLine& line, const ClipState& s) {
  line.Add("capture of format ").Hex(static_cast<std::uint32_t>(s.ClipFormat))
      .Add(" (found at attempt ").Number(s.FoundAtAttempt).Add(", ").Number(s.ClipSize)
      .Add(" bytes");
  if (s.ClipHandle == 0) line.Add(", the format has no data");
  return line.Add(")");
}

// "; the clipboard stays held by thread 12, which opened it (this is
// thread 34): no other program can use it until thread 12 closes it or ends"
TraceLine& StaysHeld(TraceLine& line, const ClipState& s) {
  return line.Add("; the clipboard stays held by thread ").Unsigned(s.OpenedOnThread)
      .Add(", which opened it (this is thread ").Unsigned(s.os->GetCurrentThreadId())
      .Add("): no other program can use it until thread ").Unsigned(s.OpenedOnThread)
      .Add(" closes it or ends");
}

}  // namespace

void ClipAttach(ClipState& s, const ClipPlatform* os) {
  s.os = os;
  s.ClipIsOpen = 0;
  s.ClipFormat = 0;
  s.ClipHandle = 0;
  s.ClipSize = -1;
  s.ClipFormatName[0] = '\0';
  s.FoundAtAttempt = 0;
  s.OpenedOnThread = 0;
}

bool ClipDetach(ClipState& s) {
  // Let go of a held clipboard; the capture stays on it. Only the thread
  // that opened the clipboard can close it: FreeLibrary on another thread
  // leaves it held, and the trace must say so rather than claim it closed.
  if (s.ClipIsOpen != 1) return true;
  const bool closed = s.os->CloseClipboard() != 0;
  s.ClipIsOpen = 0;
  TraceLine line(kPrefix);
  Capture(line.Add("unloaded while holding the "), s);
  if (closed) line.Add(": clipboard closed, the capture stays on it");
  else StaysHeld(line.Add(": CloseClipboard failed"), s);
  Say(s, line);
  return closed;
}

OpenOutcome FindCapture(ClipState& s, std::int32_t attempts) {
  if (s.ClipIsOpen == 1) {
    Say(s, TraceLine(kPrefix).Add("already holding a capture of format ")
               .Hex(static_cast<std::uint32_t>(s.ClipFormat))
               .Add(": nothing changed, -1"));
    return OpenOutcome::AlreadyHolding;
  }
  s.ClipSize = -1;
  if (attempts < 0) {
    Say(s, TraceLine(kPrefix).Add("attempts ").Number(attempts).Add(": no attempt made"));
    return OpenOutcome::NoAttempts;
  }
  for (std::int32_t attempt = 0;; ++attempt) {
    s.os->OpenClipboard(0);  // a failed open shows as an empty enumeration
    const std::uint32_t first = s.os->EnumClipboardFormats(0);
    s.ClipFormat = static_cast<std::int32_t>(first);
    // Captures come under a registered format in 0xC000..0xCFFF, and only
    // the first format on the clipboard is considered. The range is taken
    // as a whole number: a platform that hands out identifiers above
    // 0xFFFF (Wine does) must not have them read as captures.
    if (first >= kCaptureFormatFirst && first <= kCaptureFormatLast) {
      s.ClipHandle = s.os->GetClipboardData(static_cast<std::uint32_t>(s.ClipFormat));
      // A block of 2 GiB or more is reported as the largest size there is:
      // a size that wrapped to a negative value would read as "no capture"
      // while the clipboard stays held.
      const std::size_t blockSize = s.os->GlobalSize(s.ClipHandle);
      s.ClipSize = blockSize > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(blockSize);
      s.ClipIsOpen = 1;
      s.FoundAtAttempt = attempt + 1;  // traced when the clipboard is closed again
      s.OpenedOnThread = s.os->GetCurrentThreadId();
      return OpenOutcome::Captured;
    }
    s.os->CloseClipboard();
    s.os->Sleep(1);
    if (attempt == attempts) break;  // INT32_MAX attempts must not overflow
  }
  TraceLine line(kPrefix);
  line.Unsigned(static_cast<std::uint32_t>(attempts) + 1)
      .Add(" attempts, first format on the clipboard ");
  if (s.ClipFormat == 0)
    line.Add("none (empty, or held open by another program)");
  else
    line.Hex(static_cast<std::uint32_t>(s.ClipFormat)).Add(" (a capture needs 0xC000 to 0xCFFF)");
  Say(s, line.Add(": no capture, -1"));
  return OpenOutcome::NoCapture;
}

std::int32_t ClipOpen(ClipState& s, std::int32_t attempts) {
  return FindCapture(s, attempts) == OpenOutcome::Captured ? s.ClipSize : -1;
}

std::int32_t ClipFormatNameCopy(ClipState& s, char* buffer, std::int32_t max) {
  if (s.ClipIsOpen == 1) {
    // Cleared first: a format without a registered name must not show the
    // name of an earlier capture.
    s.ClipFormatName[0] = '\0';
    s.os->GetClipboardFormatNameA(static_cast<std::uint32_t>(s.ClipFormat), s.ClipFormatName,
                                  kClipFormatNameMax);
    s.ClipFormatName[kClipFormatNameMax - 1] = '\0';
  } else {
    s.ClipFormatName[0] = '\0';
    s.ClipFormat = -1;
    Say(s, TraceLine(kPrefix).Add("format name asked for while not holding a capture: -1"));
  }
  // The limit counts down from max and stops only at exactly zero, so a
  // negative max copies the whole name (it is left as it is: counting down
  // from INT32_MIN would overflow).
  const char* from = s.ClipFormatName;
  std::int32_t left = max;
  while (*from != '\0' && left != 0) {
    *buffer++ = *from++;
    if (left > 0) --left;
  }
  *buffer = '\0';
  return s.ClipFormat;
}

std::int32_t ClipRead(ClipState& s, void* buffer, std::int32_t count) {
  if (s.ClipIsOpen != 1) {
    Say(s, TraceLine(kPrefix).Add("read asked for while not holding a capture: nothing read"));
    return 0;
  }
  std::int32_t copied = 0;
  bool lockFailed = false;
  if (count > 0) {
    if (void* data = s.os->GlobalLock(s.ClipHandle)) {
      copied = count < s.ClipSize ? count : s.ClipSize;
      if (copied > 0) std::memcpy(buffer, data, static_cast<std::size_t>(copied));
      s.os->GlobalUnlock(s.ClipHandle);
    } else {
      lockFailed = true;
    }
  }
  const bool emptied = s.os->EmptyClipboard() != 0;
  const bool closed = s.os->CloseClipboard() != 0;
  s.ClipIsOpen = 0;
  TraceLine line(kPrefix);
  Capture(line, s).Add(": copied ").Number(copied).Add(" bytes (count ").Number(count).Add(")");
  if (lockFailed) line.Add(", the data could not be locked");
  if (emptied && closed) line.Add("; clipboard emptied and closed");
  else if (closed) line.Add("; EmptyClipboard failed; clipboard closed");
  else if (emptied) StaysHeld(line.Add("; clipboard emptied; CloseClipboard failed"), s);
  else StaysHeld(line.Add("; EmptyClipboard and CloseClipboard failed"), s);
  Say(s, line);
  return 0;
}

std::int32_t ClipClose(ClipState& s) {
  if (s.ClipIsOpen == 1) {
    const bool closed = s.os->CloseClipboard() != 0;
    s.ClipIsOpen = 0;
    TraceLine line(kPrefix);
    Capture(line, s);
    if (closed) line.Add(": left on the clipboard, clipboard closed");
    else StaysHeld(line.Add(": left on the clipboard; CloseClipboard failed"), s);
    Say(s, line);
  }
  return 0;
}

}  // namespace scope
