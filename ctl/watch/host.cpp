#include "ctl/watch/host.h"

#include <cstdlib>
#include <vector>

#include "ctl/capture/names.h"
#include "ctl/capture/store.h"
#include "ctl/console.h"
#include "ctl/trigger/trigger.h"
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
  return UtcOf(t);
}

std::string UtcOf(const SYSTEMTIME& t) {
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

HANDLE EventFile::OpenFile(DWORD* e) {
  // A moment's hold (a virus scanner, a follower opening the file) passes;
  // a longer one makes the lines wait.
  for (int tries = 0;; ++tries) {
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    *e = GetLastError();
    if ((*e != ERROR_SHARING_VIOLATION && *e != ERROR_LOCK_VIOLATION) || tries >= 2) return INVALID_HANDLE_VALUE;
    Sleep(20);
  }
}

EventFile::Result EventFile::Open(const std::string& dir, std::string* error) {
  path_ = JoinPath(dir, "events.ndjson");
  journal_ = JoinPath(dir, "events.journal");
  open_ = true;
  // Whole lines an earlier run could not append.
  const bool kept = ReadTextFile(journal_, &waiting_);
  if (kept) {
    waiting_.resize(waiting_.rfind('\n') == std::string::npos ? 0 : waiting_.rfind('\n') + 1);
    for (char c : waiting_) waitingLines_ += c == '\n';
  }
  const Result r = Flush(error);
  if (r == Result::kDone && kept) DeleteFileA(journal_.c_str());
  return r;
}

EventFile::Result EventFile::Append(const std::string& line, std::string* error) {
  if (!line.empty()) {
    waiting_ += line;
    ++waitingLines_;
  }
  if (waiting_.empty() && ended_) return Result::kDone;
  DWORD e = 0;
  HANDLE h = OpenFile(&e);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + path_ + ": " + ErrorText(e);
    if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) return Result::kHeld;
    return Result::kFailed;
  }
  LARGE_INTEGER zero{}, end{};
  bool ok = SetFilePointerEx(h, zero, &end, FILE_END) != 0;
  std::string text = waiting_;
  if (ok && !ended_ && end.QuadPart > 0) {
    LARGE_INTEGER last{};
    last.QuadPart = end.QuadPart - 1;
    char c = '\n';
    DWORD read = 0;
    if (SetFilePointerEx(h, last, nullptr, FILE_BEGIN) && ReadFile(h, &c, 1, &read, nullptr) && read == 1 &&
        c != '\n')
      text.insert(0, "\n");
    ok = SetFilePointerEx(h, zero, &end, FILE_END) != 0;
  }
  DWORD written = 0;
  if (ok) {
    SetLastError(0);  // a short write that succeeds sets no error of its own: no room
    ok = text.empty() || (WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                          written == text.size());
    if (!ok) {
      const DWORD we = written < text.size() && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
      *error = "cannot append to " + path_ + ": " + ErrorText(we);
      SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
      SetEndOfFile(h);
    }
  } else {
    *error = "cannot append to " + path_ + ": " + ErrorText(GetLastError());
  }
  CloseHandle(h);
  if (!ok) return Result::kFailed;
  ended_ = true;
  waiting_.clear();
  waitingLines_ = 0;
  return Result::kDone;
}

bool EventFile::Park(std::string* error) {
  if (waiting_.empty()) return true;
  HANDLE h = CreateFileA(journal_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + journal_ + ": " + ErrorText(GetLastError());
    return false;
  }
  LARGE_INTEGER zero{};
  SetFilePointerEx(h, zero, nullptr, FILE_END);
  DWORD written = 0;
  const bool ok = WriteFile(h, waiting_.data(), static_cast<DWORD>(waiting_.size()), &written, nullptr) &&
                  written == waiting_.size();
  if (!ok) *error = "cannot write " + journal_ + ": " + ErrorText(GetLastError());
  CloseHandle(h);
  return ok;
}

}  // namespace ctl
