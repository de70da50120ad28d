// The trigger commands level, front and status (Win32 side): the drive
// core over the Win32 window functions, and what status learns of the
// application's process without sending it anything.
#include <windows.h>

#include <cstring>

#include "common/debugchannel.h"
#include "ctl/command.h"
#include "ctl/console.h"
#include "ctl/exitcodes.h"
#include "ctl/trigger/kept_win.h"
#include "ctl/trigger/trigger.h"
#include "ctl/watch/host.h"
#include "scopelib/winplatform.h"

namespace ctl {
namespace {

template <typename Proc>
Proc Lookup(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

// advapi32.dll from the system folder only (scopectl does not import it).
HMODULE Advapi32() {
  HMODULE m = GetModuleHandleA("advapi32.dll");
  return m != nullptr ? m : LoadSystemLibrary("advapi32.dll");
}

// The integrity level (the last sub-authority of the label's SID) of a
// process's token; false where Windows cannot tell (before Vista, or the
// token cannot be read).
bool IntegrityOf(HANDLE process, DWORD* level) {
  using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
  using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD, PDWORD);
  HMODULE advapi = Advapi32();
  auto openToken = Lookup<OpenProcessTokenFn>(advapi, "OpenProcessToken");
  auto getInfo = Lookup<GetTokenInformationFn>(advapi, "GetTokenInformation");
  if (openToken == nullptr || getInfo == nullptr) return false;
  HANDLE token = nullptr;
  if (!openToken(process, TOKEN_QUERY, &token)) return false;
  alignas(8) unsigned char buffer[128];
  DWORD size = 0;
  const int kTokenIntegrityLevel = 25;
  const bool read = getInfo(token, kTokenIntegrityLevel, buffer, sizeof buffer, &size) != 0;
  CloseHandle(token);
  if (!read) return false;
  // TOKEN_MANDATORY_LABEL: a SID_AND_ATTRIBUTES whose SID is
  // S-1-16-<level>: revision, sub-authority count, 6-byte authority, then
  // the sub-authorities.
  const unsigned char* sid = *reinterpret_cast<unsigned char* const*>(buffer);
  if (sid == nullptr || sid[1] == 0) return false;
  std::memcpy(level, sid + 8 + 4 * (sid[1] - 1), sizeof *level);
  return true;
}

void DescribeProcess(scope::Handle handle, ProcessFacts* facts) {
  HWND window = reinterpret_cast<HWND>(handle);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  facts->id = pid;
  using IsHungAppWindowFn = BOOL(WINAPI*)(HWND);
  if (auto isHung = Lookup<IsHungAppWindowFn>(GetModuleHandleA("user32.dll"), "IsHungAppWindow"))
    facts->hung = isHung(window) ? Tri::kYes : Tri::kNo;
  if (pid == 0) return;
  const DWORD kQueryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION, Vista on
  HANDLE process = OpenProcess(kQueryLimited, FALSE, pid);
  if (process == nullptr) process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto isWow64 = Lookup<IsWow64ProcessFn>(GetModuleHandleA("kernel32.dll"), "IsWow64Process");
  if (isWow64 == nullptr) {
    facts->bits = 32;  // a Windows without WOW64 runs 32-bit processes only
  } else if (process != nullptr) {
    BOOL targetWow = FALSE, selfWow = FALSE;
    if (isWow64(process, &targetWow)) {
      const bool os64 = sizeof(void*) == 8 || (isWow64(GetCurrentProcess(), &selfWow) && selfWow);
      facts->bits = os64 && !targetWow ? 64 : 32;
    }
  }
  if (process == nullptr) return;
  DWORD theirs = 0, ours = 0;
  if (IntegrityOf(process, &theirs) && IntegrityOf(GetCurrentProcess(), &ours))
    facts->higherRights = theirs > ours ? Tri::kYes : Tri::kNo;
  CloseHandle(process);
}

bool IsVisible(scope::Handle window) {
  return ::IsWindowVisible(reinterpret_cast<HWND>(window)) != 0;
}

const TriggerHost kHost = {&scope::kWin32WinPlatform, DescribeProcess, IsVisible};

int Usage(const char* command, const std::string& text) {
  Message(std::string(command) + ": " + text + "; scopectl --help");
  return kExitUsage;
}

int Finish(int code, const std::string& message) {
  if (code != kExitDone) Message(message);
  return code;
}

int Level(const ParsedArgs& args) {
  std::int32_t level = 0;
  if (args.positional.size() != 1)
    return Usage("level", WordCountError(args.positional, "LEVEL, a whole number 0 to 255"));
  if (!ParseLevel(args.positional[0], &level))
    return Usage("level", Quoted(args.positional[0]) + " is not a LEVEL: a whole number 0 to 255");
  scope::DebugChannelBeginCall();
  std::string message;
  scope::Handle dialog = 0;
  const int code = SetLevel(kHost, level, &message, &dialog);
  if (code == kExitDone) {
    // Kept for watch, which records it with every capture: the
    // application's windows do not show it.
    DWORD process = 0;
    GetWindowThreadProcessId(reinterpret_cast<HWND>(dialog), &process);
    std::string why;
    if (!KeepLevel(level, process, &why)) {
      // The level kept before is no longer the application's: away with it,
      // so that watch records no level rather than a wrong one.
      const std::string path = KeptLevelPath();
      const bool gone = path.empty() || DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
                        GetLastError() == ERROR_PATH_NOT_FOUND;
      Message("the level is set, but watch will not know it: cannot keep it in " +
              (path.empty() ? std::string("a file") : path) + ": " + why +
              (gone ? std::string() : "; watch may go on recording the level kept before, until " + path +
                                          " can be replaced (close the program that holds it)"));
    }
  }
  return Finish(code, message);
}

int Front(const ParsedArgs& args) {
  std::int32_t front = 0;
  static const char kFronts[] = "/ (rising), \\ (falling) or X (both)";
  if (args.positional.size() != 1)
    return Usage("front", WordCountError(args.positional, std::string("FRONT: ") + kFronts));
  if (!ParseFront(args.positional[0], &front))
    return Usage("front", Quoted(args.positional[0]) + " is not a FRONT: " + kFronts);
  scope::DebugChannelBeginCall();
  std::string message;
  const int code = SetFront(kHost, front, &message);
  return Finish(code, message);
}

const OptionSpec kStatusOptions[] = {{"--json", false}};

int StatusCommand(const ParsedArgs& args) {
  if (!args.positional.empty()) return Usage("status", Quoted(args.positional[0]) + ": takes no arguments, only --json");
  scope::DebugChannelBeginCall();
  const Status st = GatherStatus(kHost);
  const std::string out = args.Has("--json") ? StatusJson(st) : StatusText(st);
  if (!WriteOut(out)) {
    Message("cannot write to stdout: " + ErrorText(GetLastError()));
    return kExitNotStored;
  }
  return st.code;
}

}  // namespace

const Command kLevelCommand = {"level", nullptr, 0, Level};
const Command kFrontCommand = {"front", nullptr, 0, Front};
const Command kStatusCommand = {"status", kStatusOptions, 1, StatusCommand};

}  // namespace ctl
