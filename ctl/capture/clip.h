// Captures through scopeclip.dll (Win32): the library is loaded from
// scopectl's own folder or the system folder, and each export is looked
// up right before its call. Putting a capture back on the clipboard is
// scopectl's own work, done only where nothing of anyone else's is lost.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "ctl/output/writers.h"

namespace ctl {

struct Capture {
  std::uint8_t* bytes = nullptr;  // the whole record (malloc'd)
  std::int32_t size = 0;
  std::uint32_t format = 0;
  std::string formatName;
  Capture() = default;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() { std::free(bytes); }
  Record AsRecord() const { return Record{bytes, size, true, format, formatName}; }
};

enum class Take {
  kTaken,    // *capture holds it; the clipboard is empty now
  kNone,     // no capture on the clipboard
  kLibrary,  // the library lacks an export it needs (*why says which)
  kMemory,   // no memory for the record: it stays on the clipboard
};

class ClipLibrary {
 public:
  // Loads scopeclip.dll; false with *why when it cannot be loaded or
  // lacks one of its four exports.
  bool Load(std::string* why);
  ~ClipLibrary();
  // One OpenClipBoard(attempts) cycle: the capture, its format and name,
  // the whole record. The library empties the clipboard as it reads.
  Take TakeCapture(int attempts, Capture* capture, std::string* why);

 private:
  FARPROC Find(const char* name, std::string* why);
  HMODULE library_ = nullptr;
};

// A hidden window of scopectl's own: it owns what scopectl puts on the
// clipboard and receives the clipboard notifications.
HWND OwnWindow();
// Gives the own window's messages that it does not handle itself to proc
// (the clipboard notifications of watch and show --wait).
void SetOwnWindowHandler(WNDPROC proc);

// True when the clipboard holds something and another program has it open
// (scopectl cannot open it itself). A take then finds nothing, whatever is
// there, and closing the clipboard without changing it sends no
// notification (HeldClipboard below decides when to look again).
bool ClipboardHeldByOther();
constexpr DWORD kHeldRetryMs = 50;

// After a take that found nothing: whether to take again in kHeldRetryMs
// rather than wait for a notification. Yes while another program holds the
// clipboard with something on it; and once more when it is seen free with
// something on it, because a hold that ended between the take and this
// look leaves no notification behind. Changed() after each notification.
class HeldClipboard {
 public:
  bool LookAgain() {
    held_ = ClipboardHeldByOther();
    if (held_) seenFree_ = false;
    else if (!seenFree_ && CountClipboardFormats() != 0) return seenFree_ = true;
    return held_;
  }
  void Changed() { seenFree_ = false; }
  bool held() const { return held_; }

 private:
  bool held_ = false, seenFree_ = false;
};

enum class PutBack { kPlaced, kClipboardInUse, kClipboardChanged, kFailed };
// Places the capture back on the clipboard under its format, but only when
// the clipboard is empty (as scopectl left it after taking the capture):
// anything another program placed meanwhile stays untouched.
// *sequence gets the clipboard's sequence number right after the placing.
PutBack PutBackOnClipboard(const Capture& capture, DWORD* sequence);

// Where a capture that could not be stored or put back is kept: a new file
// "scopectl-recovered-<n>.bin" in `folder` (if given) or else in the
// temporary folder. Returns its path, or "" when it could be kept nowhere.
std::string KeepInRecoveryFile(const Capture& capture, const std::string& folder);

// Takes the capture off the clipboard after a failed job and says on
// stderr where it is now: back on the clipboard, or in a recovery file.
void RescueCapture(const Capture& capture, const std::string& folder);

}  // namespace ctl
