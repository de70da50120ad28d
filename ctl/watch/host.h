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

// DIR\events.ndjson. Each Append opens it (shared with readers, so that a
// follower can keep it open), writes one whole line at the end with a
// single write (a line written in part is cut off again), hands it to the
// system at once and closes it: the folder can be removed while watch
// runs, as before. A file held by another program is tried again for up
// to a second.
class EventLog {
 public:
  // Checks that the file can be written (creating it); a file whose last
  // line lacks its line end (a power cut in an earlier run) gets one
  // first, so that every line stays whole.
  bool Open(const std::string& path, std::string* error);
  bool Append(const std::string& line, std::string* error);
  void Close() { open_ = false; }
  bool open() const { return open_; }
  const std::string& path() const { return path_; }

 private:
  HANDLE OpenFile(std::string* error);
  bool open_ = false;
  std::string path_;
};

}  // namespace ctl
