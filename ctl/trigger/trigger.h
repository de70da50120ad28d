// scopectl's trigger commands, level, front and status, over the drive
// core (the same window search and message sequences as scopedrive.dll):
// which exit code each outcome gets, the front read back after pressing,
// and the status report, which sends nothing. Pure: the platform comes in
// as the drive core's WinPlatform plus the few process questions below.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scopelib/drivecore.h"

namespace ctl {

enum class Tri { kUnknown, kNo, kYes };

// What can be learnt of the process behind a window without sending it
// anything.
struct ProcessFacts {
  std::uint32_t id = 0;  // 0: unknown
  int bits = 0;          // 32 or 64; 0: unknown
  Tri higherRights = Tri::kUnknown;  // a higher integrity level than ours
  Tri hung = Tri::kUnknown;          // Windows takes it to be not responding
};

struct TriggerHost {
  const scope::WinPlatform* os;
  void (*DescribeProcess)(scope::Handle window, ProcessFacts* facts);
  bool (*IsWindowVisible)(scope::Handle window);
};

// A level: decimal digits, 0 to 255. A front: "/", "\", "X" (or "x"),
// "rising", "falling", "both" (in any letter case); 1 to 3.
bool ParseLevel(const std::string& word, std::int32_t* level);
bool ParseFront(const std::string& word, std::int32_t* front);
// "rising", "falling", "both" for 1 to 3.
const char* FrontWord(std::int32_t front);

// Each returns the exit code (exitcodes.h) and, unless it is 0, the message
// for stderr in *message.
// SetLevel gives the settings dialog that took the level in *dialog.
int SetLevel(const TriggerHost& host, std::int32_t level, std::string* message, scope::Handle* dialog = nullptr);
int SetFront(const TriggerHost& host, std::int32_t front, std::string* message);

// Whether the oscilloscope application's main window is there now: the
// search of level, front and status (sending nothing), on a fresh state so
// that a window found earlier does not count.
bool ApplicationRunning(const scope::WinPlatform* os);

// What watch reads of the application once a second, sending nothing:
// its main window (0: not running) and the front its front button shows
// (0: none shown).
struct FrontSeen {
  scope::Handle mainWindow = 0;
  std::int32_t front = 0;
};
FrontSeen SeeFront(const scope::WinPlatform* os);

// What a level and a front need, found without sending anything.
struct Status {
  bool mainFound = false;
  scope::Handle mainWindow = 0;
  std::string title;
  // Every top-level window whose title begins as the main window's must, in
  // enumeration order (top of the z-order first). The first is mainWindow:
  // level and front work it, as the library does; the others are ignored.
  struct Match {
    scope::Handle window;
    std::string title;
  };
  std::vector<Match> matches;
  ProcessFacts process;
  bool frameFound = false, buttonFound = false;
  std::int32_t front = 0;  // shown by the front button, 1 to 3
  bool dialogFound = false, dialogVisible = false;
  std::int32_t dialogTop = 0, bandLimit = 0;
  bool updFound = false, boxFound = false;
  int updCandidates = 0, boxCandidates = 0;
  std::int32_t updTop = 0, boxTop = 0;
  int code = 0;        // 0 when a level and a front could be set now
  std::string reason;  // else the first thing missing
};
Status GatherStatus(const TriggerHost& host);
// Lines "name: value" for people; one JSON object on one line for scripts.
std::string StatusText(const Status& st);
std::string StatusJson(const Status& st);

}  // namespace ctl
