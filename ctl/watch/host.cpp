#include "ctl/watch/host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ctl/capture/names.h"
#include "ctl/capture/store.h"
#include "ctl/console.h"
#include "ctl/trigger/trigger.h"
#include "ctl/watch/budget.h"
#include "ctl/watch/events.h"
#include "scopelib/winplatform.h"

namespace ctl {

// Goes through UTF-16, asking for the length first and converting on a second call. The lengths
// are passed explicitly, so no terminator is counted. If a length comes back as 0 the input is
// returned unchanged, and JsonUtf8 then replaces whatever in it is not valid UTF-8.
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
  // On input size is the buffer's length with the terminator, on output the name's length without
  // it.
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

// Works from the outermost folder inwards, since CreateDirectoryA makes one level at a time.
// Folders made before a failure are left in place.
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

std::uint64_t NowFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

std::string UtcOfFileTime(std::uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  SYSTEMTIME st;
  FileTimeToSystemTime(&ft, &st);
  return UtcOf(st);
}

SingleWatch::~SingleWatch() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

bool SingleWatch::Claim(const std::string& dir, std::string* other) {
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, "Local\\scopectl-watch");
  const DWORD e = GetLastError();
  if (mapping_ == nullptr) return true;
  view_ = static_cast<char*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, kSize));
  if (view_ == nullptr) return true;
  if (e == ERROR_ALREADY_EXISTS) {
    std::size_t length = 0;
    while (length < kSize && view_[length] != '\0') ++length;
    std::string text(view_, length);
    const std::size_t bar = text.find('|');
    *other = bar == std::string::npos ? std::string("another scopectl watch")
                                      : "scopectl watch (process " + text.substr(0, bar) + ") storing in " +
                                            text.substr(bar + 1);
    return false;
  }
  const std::string text = std::to_string(GetCurrentProcessId()) + "|" + dir;
  std::memcpy(view_, text.c_str(), std::min<std::size_t>(text.size() + 1, kSize - 1));
  return true;
}

HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH + 32];
  const UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || std::strlen(name) > 30) return nullptr;
  path[n] = '\\';
  std::strcpy(path + n + 1, name);
  return LoadLibraryA(path);
}

bool FreeBytes(const std::string& dir, std::uint64_t* bytes) {
  ULARGE_INTEGER available{};
  // The first result respects a user's disk quota, so it can be less than the disk's total free
  // space.
  if (!GetDiskFreeSpaceExA(dir.c_str(), &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

namespace {

// The first append of a run gives a last line cut short (a power cut in an
// earlier run) its line end, so that every line stays whole.
bool EndTheLastLine(void*, const FileEnd& end, const std::string& lines, std::string* text, std::string*) {
  *text = (end.size > 0 && end.last != '\n' ? "\n" : "") + lines;
  return true;
}

}  // namespace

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
  const Result r = AppendLines(path_, waiting_, error, ended_ ? nullptr : &EndTheLastLine);
  if (r != Result::kDone) return r;
  ended_ = true;
  waiting_.clear();
  waitingLines_ = 0;
  return Result::kDone;
}

bool EventFile::Park(std::string* error) {
  return waiting_.empty() || WriteJournal(journal_, waiting_, false, error);
}

}  // namespace ctl
