// DIR\watch.spool on disk (Win32, thin over the pure spool): the taker
// appends, the store worker reads in order and says what is stored. One
// lock for both threads; the file is open only while records wait, so the
// folder can be moved or removed while watch has nothing to store.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ctl/watch/spool.h"

namespace ctl {

class Spool {
 public:
  Spool();
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // What an earlier run left in DIR\watch.spool.
  struct Left {
    std::uint64_t records = 0;       // whole records not yet stored
    std::uint64_t bytes = 0;         // their bytes
    std::uint64_t lostBytes = 0;     // damaged bytes (a record cut short), cut off or passed over
    std::uint32_t lastSequence = 0;  // the highest sequence among them
    std::uint64_t begin = kSpoolHeadSize, end = kSpoolHeadSize;  // where they are
  };
  // Reads what an earlier run left; a damaged tail is cut off. False with
  // *error when the file exists and cannot be read or repaired.
  bool Open(const std::string& dir, Left* left, std::string* error);

  // The taker: one record with a single write at the end. False (nothing
  // appended; a part written is cut off again) with *error naming the
  // failed call's error.
  bool Append(const std::string& record, std::string* error);

  // The worker: the next record from offset, when one is appended.
  SpoolStep Next(std::uint64_t offset, std::vector<std::uint8_t>* buffer, SpoolEntry* entry);
  // Everything before `next` is stored (`records` of them since the last
  // call); with nothing after it, the spool is cut back to its head and
  // closed. Returns where the next record is (the head's end after a cut).
  std::uint64_t Stored(std::uint64_t next, std::uint64_t records);

  // The most records (and bytes) that waited at once.
  std::uint64_t highWaiting();
  std::uint64_t highBytes();
  // Whether anything was appended after offset.
  bool HasAfter(std::uint64_t offset);
  // Records appended and not yet stored, and their bytes.
  std::uint64_t waiting();
  std::uint64_t waitingBytes();

  // At the end: the file is removed when nothing waits in it; false when
  // records wait (they stay for the next watch).
  bool Close();
  const std::string& path() const { return path_; }

 private:
  class Source;
  bool OpenFile(std::string* error);  // lock held
  void CloseFile();                   // lock held
  CRITICAL_SECTION lock_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string path_;
  std::uint64_t done_ = kSpoolHeadSize, end_ = kSpoolHeadSize;
  std::uint64_t waiting_ = 0;
  std::uint64_t highWaiting_ = 0, highBytes_ = 0;
};

}  // namespace ctl
