#include "ctl/trigger/kept_win.h"

#include <windows.h>

#include "ctl/capture/store.h"
#include "ctl/trigger/trigger.h"
#include "ctl/watch/host.h"
#include "scopelib/winplatform.h"

namespace ctl {
namespace {

// SHGetFolderPathA of shell32.dll from the system folder (scopectl does
// not import shell32: most commands never need it).
bool LocalAppData(std::string* path) {
  using GetFolderFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
  HMODULE shell = LoadSystemLibrary("shell32.dll");
  if (shell == nullptr) return false;
  auto get = reinterpret_cast<GetFolderFn>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathA")));
  const int kLocalAppData = 0x001C;  // CSIDL_LOCAL_APPDATA
  char folder[MAX_PATH] = {};
  const bool ok = get != nullptr && get(nullptr, kLocalAppData, nullptr, 0, folder) == S_OK && folder[0] != '\0';
  FreeLibrary(shell);
  if (ok) *path = folder;
  return ok;
}

// When a process started (FILETIME, UTC); 0 when Windows does not say.
std::uint64_t StartOf(std::uint32_t process) {
  const DWORD kQueryLimited = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION, Vista on
  HANDLE h = OpenProcess(kQueryLimited, FALSE, process);
  if (h == nullptr) h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process);
  if (h == nullptr) return 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  const bool ok = GetProcessTimes(h, &created, &exited, &kernel, &user) != 0;
  CloseHandle(h);
  return ok ? (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime : 0;
}

std::uint32_t ProcessOf(scope::Handle window) {
  DWORD pid = 0;
  if (window != 0) GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &pid);
  return pid;
}

// Asked once (watch reads the file every second): the folder does not
// move while scopectl runs. Not a function's static, whose guard would
// need the thread library.
std::string keptPath;
bool keptAsked = false;

}  // namespace

std::string KeptLevelPath() {
  if (!keptAsked) {
    keptAsked = true;
    std::string folder;
    if (LocalAppData(&folder)) keptPath = JoinPath(JoinPath(folder, "scopectl"), "trigger-level.txt");
  }
  return keptPath;
}

bool KeepLevel(std::int32_t level, std::uint32_t process, std::string* error) {
  const std::string path = KeptLevelPath();
  if (path.empty()) {
    *error = "Windows names no local application data folder for this user";
    return false;
  }
  if (!CreateFolders(FolderOf(path), error)) return false;
  KeptLevel k;
  k.level = level;
  k.setAt = NowFileTime();
  k.process = process;
  const std::string text = KeptLevelText(k, UtcOfFileTime(k.setAt));
  NewFile file;
  if (!file.CreateBeside(path, error)) return false;
  file.Write(text.data(), text.size());  // a failure is said by Close
  return file.Close(error) && file.MoveTo(path, true, error);
}

bool ReadKeptLevel(KeptLevel* kept) {
  const std::string path = KeptLevelPath();
  if (path.empty()) return false;
  // Shared for deleting too: a level set while watch reads replaces the
  // file under its name all the same, and the reader keeps the one it has.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD got = 0;
  const bool read = ReadFile(h, buffer, sizeof buffer, &got, nullptr) != 0;
  CloseHandle(h);
  // The file is a few short lines: a larger one is no file of ours.
  return read && got < sizeof buffer && ParseKeptLevel(std::string(buffer, got), kept);
}

TriggerReading SeeTrigger(bool* present) {
  const FrontSeen seen = SeeFront(&scope::kWin32WinPlatform);
  *present = seen.mainWindow != 0;
  KeptLevel kept;
  const bool known = ReadKeptLevel(&kept);
  const std::uint32_t process = ProcessOf(seen.mainWindow);
  return ReadingOf(seen.front, process, known && process != 0 ? StartOf(process) : 0, known ? &kept : nullptr);
}

}  // namespace ctl
