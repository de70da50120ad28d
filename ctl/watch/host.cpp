#include "host.h"

#include <vector>

#include "ctl/console.h"
#include "ctl/names.h"
#include "ctl/trigger.h"
#include "ctl/watch/budget.h"
#include "ctl/watch/events.h"
#include "scopelib/winplatform.h"

namespace ctl {

std::string AnsiToUtf8(const std::string& ansi) {
  if (ansi.empty()) return ansi;
  const int n = static_cast<int>(ansi.size());
  const int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), n, nullptr, 0);
  if (wide <= 0) return ansi;
  std::vector<wchar_t> w(static_cast<std::size_t>(wide));
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), n, w.data(), wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return ansi;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &out[0], bytes, nullptr, nullptr);
  return out;
}

std::string StationName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return "";
  return AnsiToUtf8(std::string(name, size));
}

std::string NewRunId() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return RunId(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
               GetCurrentProcessId());
}

std::string NowUtc() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return UtcText(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

bool CreateFolders(const std::string& dir, std::string* error) {
  for (const std::string& folder : FolderChain(dir)) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      *error = folder + " is not a folder";
      return false;
    }
    // Made meanwhile by someone else is as good as made.
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = "cannot create the folder " + folder + ": " + ErrorText(GetLastError());
      return false;
    }
  }
  return true;
}

bool FreeBytes(const std::string& dir, std::uint64_t* bytes) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExA(dir.c_str(), &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

bool ApplicationRunningNow() { return ApplicationRunning(&scope::kWin32WinPlatform); }

HANDLE EventLog::OpenFile(std::string* error) {
  for (int tries = 0;; ++tries) {
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD e = GetLastError();
    if ((e != ERROR_SHARING_VIOLATION && e != ERROR_LOCK_VIOLATION) || tries >= 20) {
      *error = "cannot open " + path_ + ": " + ErrorText(e);
      return INVALID_HANDLE_VALUE;
    }
    Sleep(50);
  }
}

bool EventLog::Open(const std::string& path, std::string* error) {
  path_ = path;
  HANDLE h = OpenFile(error);
  if (h == INVALID_HANDLE_VALUE) return false;
  open_ = true;
  LARGE_INTEGER size{};
  bool broken = false;
  if (GetFileSizeEx(h, &size) && size.QuadPart > 0) {
    LARGE_INTEGER last{};
    last.QuadPart = size.QuadPart - 1;
    char c = '\n';
    DWORD read = 0;
    broken = SetFilePointerEx(h, last, nullptr, FILE_BEGIN) && ReadFile(h, &c, 1, &read, nullptr) &&
             read == 1 && c != '\n';
  }
  CloseHandle(h);
  return !broken || Append("\n", error);
}

bool EventLog::Append(const std::string& line, std::string* error) {
  HANDLE h = OpenFile(error);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER zero{}, end{};
  bool ok = SetFilePointerEx(h, zero, &end, FILE_END) != 0;
  DWORD written = 0;
  if (ok) {
    ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
    if (!ok) {
      const DWORD e = written < line.size() && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
      *error = "cannot append to " + path_ + ": " + ErrorText(e);
      SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
      SetEndOfFile(h);
    }
  } else {
    *error = "cannot append to " + path_ + ": " + ErrorText(GetLastError());
  }
  CloseHandle(h);
  return ok;
}

}  // namespace ctl
