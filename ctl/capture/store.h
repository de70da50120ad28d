// Files that appear whole or not at all (Win32): the content goes into a
// temporary file of a new name beside the target, created with CREATE_NEW
// (an existing file, folder or link of that name is never opened), and
// only a complete file is renamed onto the target.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ctl {

class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Remove(); }

  // Creates a temporary file beside `target` under a name no file has yet.
  bool CreateBeside(const std::string& target, std::string* error);
  // Creates exactly `path`; fails when anything of that name exists.
  bool CreateAt(const std::string& path, std::string* error);
  // Appends bytes; false after any failure, a short write included
  // (ERROR_DISK_FULL, "wrote N of M bytes").
  bool Write(const void* data, std::size_t n);
  // Flushes (when asked) and closes; false with *error when anything
  // written before failed.
  bool Close(std::string* error, bool flush = false);
  // Renames the closed file onto target, replacing what is there or (with
  // replace false) failing when target exists. The file is the target's
  // from then on.
  bool MoveTo(const std::string& target, bool replace, std::string* error);
  // Closes and deletes the file unless it was moved onto its target.
  void Remove();

  const std::string& path() const { return path_; }
  DWORD lastError() const { return error_; }

 private:
  std::string Describe(const char* what) const;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string path_;
  bool exists_ = false;
  DWORD error_ = 0;
  std::string writeError_;
};

// name inside dir ("" for the working folder), with one separator.
std::string JoinPath(const std::string& dir, const std::string& name);

// The full path Windows makes of path (the path itself when it cannot).
std::string FullPath(const std::string& path);
// A path as Windows resolves it (full, upper case, one kind of separator,
// no separator at the end), for telling two names of one place apart.
std::string SamePlace(const std::string& path);

// Folder part of a path, with its last separator ("" for a bare name).
std::string FolderOf(const std::string& path);

// A file's first bytes (up to capacity; the rest of the buffer zeros) and
// its whole size, with ReadWholeFile's checks and messages.
bool ReadFileStart(const std::string& path, std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* size,
                   std::string* error);
// Reads a whole file (at most 2^31 - 1 bytes) into malloc'd memory.
bool ReadWholeFile(const std::string& path, std::uint8_t** bytes, std::int32_t* size,
                   std::string* error);
// The same into a string (an index, a journal, an event log); false when
// the file is missing, held or cannot be read.
bool ReadTextFile(const std::string& path, std::string* text);

// Reads a text file one line at a time (a file of any size with bounded
// memory), shared with a program that writes it meanwhile.
class LineFile {
 public:
  LineFile() = default;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile();
  // False with *error when it cannot be opened (*missing: it is not there).
  bool Open(const std::string& path, std::string* error, bool* missing = nullptr);
  // The next line with its line end (the last one may lack it); false at
  // the end, or after a read failed (error() then says why).
  bool Next(std::string* line);
  const std::string& error() const { return error_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string path_, buffer_, error_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

// Appending lines to a file that readers may hold (the index, the event
// log), one way for every such file.
enum class AppendResult { kDone, kHeld, kFailed };
// What an append finds in the file before it writes.
struct FileEnd {
  std::uint64_t size = 0;  // the file's size (0: empty or new)
  char last = '\n';        // its last byte ('\n' when empty)
  std::string head;        // its first bytes, as many as asked for
};
// Decides the text one append writes from what the file holds, or false
// with *error (nothing is written).
using ComposeAppend = bool (*)(void* context, const FileEnd& end, const std::string& lines, std::string* text,
                               std::string* error);
// Appends `lines` at the end of path (created when missing) with a single
// write, through compose when given (headBytes: how much of the head it
// sees). The file is opened shared with readers and writers; a moment's
// hold (a virus scanner, a reader opening it) passes, a longer one is
// kHeld and nothing is written. A write cut short is cut off again, so
// that no part of a line stays; *error names the call that failed and its
// error (a short write without one: the disk is full).
AppendResult AppendLines(const std::string& path, const std::string& lines, std::string* error,
                         ComposeAppend compose = nullptr, void* context = nullptr, std::size_t headBytes = 0);

// Lines that wait for a held file, kept in its journal beside it so that a
// crash loses none: appended (fresh: the journal written anew) with one
// write, no part of a line left on failure. False with *error.
bool WriteJournal(const std::string& path, const std::string& lines, bool fresh, std::string* error);

}  // namespace ctl
