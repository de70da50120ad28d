// What watch's event log and budget need of Windows (Win32, thin): the
// station's name, the run's id, the time, folders with their parents, the
// free space of DIR's disk, the application's presence, and the event log
// file itself.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace ctl {

// Text in the ANSI code page as UTF-8 (what the event log holds).
std::string AnsiToUtf8(const std::string& ansi);

// The computer's name (UTF-8); "" when Windows does not say.
std::string StationName();

// A new id for this run (RunId of the time now and this process).
std::string NewRunId();

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of now.
std::string NowUtc();

// Creates dir and every missing parent; *error says which folder failed.
bool CreateFolders(const std::string& dir, std::string* error);

// Bytes free for this user on dir's disk; false when Windows cannot say.
bool FreeBytes(const std::string& dir, std::uint64_t* bytes);

// Whether the oscilloscope application's main window is there (the search
// of status, sending nothing).
bool ApplicationRunningNow();

// DIR\events.ndjson, open for the whole run and shared with readers.
// Each Append writes one whole line at the end with a single write (a line
// written in part is cut off again), handed to the system at once.
class EventLog {
 public:
  EventLog() = default;
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  ~EventLog() { Close(); }

  // Opens (or creates) the file; a file whose last line lacks its line end
  // (a power cut in an earlier run) gets one first, so that every line
  // stays whole.
  bool Open(const std::string& path, std::string* error);
  bool Append(const std::string& line, std::string* error);
  void Close();
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  const std::string& path() const { return path_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string path_;
};

}  // namespace ctl
