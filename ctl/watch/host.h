// What watch's event log and budget need of Windows (Win32, thin): the
// station's name, the run's id, the time, folders with their parents, the
// free space of DIR's disk, the application's presence, and the event log
// file itself.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "ctl/capture/store.h"

namespace ctl {

// Text in the ANSI code page as UTF-8 (what the event log holds).
std::string AnsiToUtf8(const std::string& ansi);

// The computer's name (UTF-8); "" when Windows does not say.
std::string StationName();

// A new id for this run (RunId of the time now and this process).
std::string NewRunId();

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of now.
std::string NowUtc();
// The same of a system time, and of a FILETIME's 100 ns count.
std::string UtcOf(const SYSTEMTIME& t);
std::string UtcOfFileTime(std::uint64_t t);
// Now as a FILETIME's 100 ns count (UTC).
std::uint64_t NowFileTime();

// One watch per Windows logon: a named mapping in the session's namespace
// holds the folder and process id of the watch that runs.
class SingleWatch {
 public:
  SingleWatch() = default;
  SingleWatch(const SingleWatch&) = delete;
  SingleWatch& operator=(const SingleWatch&) = delete;
  ~SingleWatch();
  // False with *other describing the watch that runs already (true when
  // no claim can be made: no refusal on a guess).
  bool Claim(const std::string& dir, std::string* other);

 private:
  static constexpr DWORD kSize = 1024;
  HANDLE mapping_ = nullptr;
  char* view_ = nullptr;
};

// A DLL of the system folder, loaded from there only (never from the
// working folder or the PATH); null when it cannot be.
HMODULE LoadSystemLibrary(const char* name);

// Creates dir and every missing parent; *error says which folder failed.
bool CreateFolders(const std::string& dir, std::string* error);

// Bytes free for this user on dir's disk; false when Windows cannot say.
bool FreeBytes(const std::string& dir, std::uint64_t* bytes);

// DIR\events.ndjson. Each Append opens it (shared with readers, so that a
// follower can keep it open), writes whole lines at the end with a single
// write (lines written in part are cut off again), hands them to the
// system at once and closes it: the folder can be removed while watch
// runs. A file held by another program without sharing (an editor, a
// spreadsheet) is no failure: the lines wait in memory, in order, and are
// appended as soon as it is free; lines still waiting at the end go into
// DIR\events.journal, which the next watch in the folder appends first.
class EventFile {
 public:
  using Result = AppendResult;
  // Appends what events.journal kept and checks that the file can be
  // written (creating it); a file whose last line lacks its line end (a
  // power cut in an earlier run) gets one first, so that every line stays
  // whole. A held file is kHeld (the lines wait).
  Result Open(const std::string& dir, std::string* error);
  // The lines that wait, then this one.
  Result Append(const std::string& line, std::string* error);
  // Only the lines that wait (kDone when none wait).
  Result Flush(std::string* error) { return Append(std::string(), error); }
  std::size_t waitingLines() const { return waitingLines_; }
  // At the end: lines still waiting go into events.journal; false when
  // they cannot (*error says why).
  bool Park(std::string* error);
  void Close() { open_ = false; }
  bool open() const { return open_; }
  const std::string& path() const { return path_; }
  std::string journal() const { return journal_; }

 private:
  bool open_ = false;
  bool ended_ = false;  // the file's last line was checked for its line end
  std::string path_, journal_;
  std::string waiting_;
  std::size_t waitingLines_ = 0;
};

}  // namespace ctl
