#include "ctl/watch/spool_win.h"

#include "ctl/capture/store.h"
#include "ctl/console.h"

namespace ctl {
namespace {

// The offset travels in the OVERLAPPED, so a write does not depend on the file pointer, which
// CutAt moves.
bool WriteAt(HANDLE h, std::uint64_t offset, const void* data, std::size_t n, DWORD* e) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD written = 0;
  if (!WriteFile(h, data, static_cast<DWORD>(n), &written, &at)) {
    *e = GetLastError();
    return false;
  }
  if (written != n) {
    *e = ERROR_DISK_FULL;  // a short write without an error: no room
    return false;
  }
  return true;
}

// Can also lengthen the file: Open uses it to bring one of 5 bytes up to the 16 of a head.
bool CutAt(HANDLE h, std::uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

}  // namespace

// Reads from a handle it does not own, in chunks of at most 16 MiB, until all n bytes are there. A
// read that yields nothing, as at the end of the file, fails the whole request.
class Spool::Source : public SpoolSource {
 public:
  explicit Source(HANDLE h) : h_(h) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD chunk = n > 0x1000000 ? 0x1000000 : static_cast<DWORD>(n);
      DWORD got = 0;
      if (!ReadFile(h_, p, chunk, &got, &at) || got == 0) return false;
      p += got;
      offset += got;
      n -= got;
    }
    return true;
  }

 private:
  HANDLE h_;
};

Spool::Spool() { InitializeCriticalSection(&lock_); }

// Closes the handle but leaves the file on disk; only Close deletes it.
Spool::~Spool() {
  CloseFile();
  DeleteCriticalSection(&lock_);
}

bool Spool::Open(const std::string& dir, Left* left, std::string* error) {
  *left = Left();
  path_ = JoinPath(dir, "watch.spool");
  file_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return true;
    *error = "cannot open " + path_ + " (the captures an earlier watch took and did not store): " + ErrorText(e);
    return false;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file_, &size);
  const std::uint64_t bytes = static_cast<std::uint64_t>(size.QuadPart);
  std::uint8_t head[kSpoolHeadSize] = {};
  std::uint64_t done = kSpoolHeadSize;
  Source source(file_);
  if (bytes < kSpoolHeadSize) {
    left->lostBytes = bytes;
  } else if (source.ReadAt(0, head, sizeof head) && ParseSpoolHead(head, sizeof head, &done)) {
    if (done < kSpoolHeadSize || done > bytes) done = kSpoolHeadSize;
  } else {
    done = kSpoolHeadSize;  // a head that is not ours: every record is looked at
  }
  std::uint64_t at = done;
  std::vector<std::uint8_t> buffer;
  SpoolEntry entry;
  while (bytes >= kSpoolHeadSize) {
    const SpoolStep step = NextSpoolRecord(source, at, bytes, &buffer, &entry);
    left->lostBytes += step.skipped;
    if (step.read != SpoolRead::kRecord) break;
    if (entry.kind != SpoolKind::kTrigger) ++left->records;  // a capture's trigger settings go with it
    left->bytes += step.next - step.at;
    if (entry.kind == SpoolKind::kCapture && entry.sequence > left->lastSequence) left->lastSequence = entry.sequence;
    at = step.next;
  }
  std::uint64_t end = bytes < kSpoolHeadSize ? kSpoolHeadSize : at;
  if (left->records == 0) done = end = kSpoolHeadSize;
  // A tail cut short (or nothing left) is cut off, and the head made right,
  // before anything new is appended after it.
  const std::string text = SpoolHead(done);
  DWORD e = 0;
  if ((end != bytes && !CutAt(file_, end)) || !WriteAt(file_, 0, text.data(), text.size(), &e)) {
    if (e == 0) e = GetLastError();
    *error = "cannot repair " + path_ + ": " + ErrorText(e);
    CloseFile();
    return false;
  }
  done_ = done;
  end_ = end;
  waiting_ = left->records;
  left->begin = done;
  left->end = end;
  CloseFile();
  return true;
}

// Called with the lock held, by Append and Next, so while it retries (100 times 10 ms) the other
// locked methods wait too.
bool Spool::OpenFile(std::string* error) {
  if (file_ != INVALID_HANDLE_VALUE) return true;
  // A program that reads the spool without sharing it (a backup, a virus
  // scanner) is waited for up to a second.
  DWORD e = 0;
  for (int tries = 0; tries < 100; ++tries) {
    file_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) break;
    e = GetLastError();
    // Only a file held by another program is worth waiting for; other errors end the tries at
    // once.
    if (e != ERROR_SHARING_VIOLATION && e != ERROR_LOCK_VIOLATION) break;
    Sleep(10);
  }
  if (file_ == INVALID_HANDLE_VALUE) {
    *error = "cannot open " + path_ + ": " + ErrorText(e);
    return false;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file_, &size);
  const std::uint64_t bytes = static_cast<std::uint64_t>(size.QuadPart);
  if (bytes < kSpoolHeadSize) {
    // New (or emptied by someone else): a head first.
    const std::string text = SpoolHead(kSpoolHeadSize);
    DWORD e = 0;
    if (!CutAt(file_, 0) || !WriteAt(file_, 0, text.data(), text.size(), &e)) {
      *error = "cannot write to " + path_ + ": " + ErrorText(e != 0 ? e : GetLastError());
      CloseFile();
      return false;
    }
    done_ = end_ = kSpoolHeadSize;
    waiting_ = 0;
  } else if (bytes < end_) {
    // Without this the next append would land past the end of the file and leave a gap before it.
    end_ = bytes;  // cut by someone else: what is gone is gone
    if (done_ > end_) done_ = end_;
  }
  return true;
}

void Spool::CloseFile() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

bool Spool::Append(const std::string& record, std::string* error) {
  EnterCriticalSection(&lock_);
  bool ok = OpenFile(error);
  if (ok) {
    DWORD e = 0;
    // end_ moves only after a complete write, so Next does not see a record that failed halfway.
    ok = WriteAt(file_, end_, record.data(), record.size(), &e);
    if (ok) {
      end_ += record.size();
      ++waiting_;
      if (waiting_ > highWaiting_) highWaiting_ = waiting_;
      if (end_ - done_ > highBytes_) highBytes_ = end_ - done_;
    } else {
      *error = "cannot write to " + path_ + ": " + ErrorText(e);
      CutAt(file_, end_);  // a part written goes again
    }
  }
  LeaveCriticalSection(&lock_);
  return ok;
}

// When nothing new is there, or the file cannot be opened, the step stays kEnd with next equal to
// offset, so the caller can ask again from the same place. entry->data points into the caller's
// buffer and outlives the lock.
SpoolStep Spool::Next(std::uint64_t offset, std::vector<std::uint8_t>* buffer, SpoolEntry* entry) {
  SpoolStep step;
  EnterCriticalSection(&lock_);
  std::string error;
  if (offset < end_ && OpenFile(&error)) {
    Source source(file_);
    step = NextSpoolRecord(source, offset, end_, buffer, entry);
  } else {
    step.next = offset;
  }
  LeaveCriticalSection(&lock_);
  return step;
}

// The caller must go on from the returned offset, not from next: once all is stored the file
// starts over, so with next and end_ both 316 the answer is 16.
std::uint64_t Spool::Stored(std::uint64_t next, std::uint64_t records) {
  EnterCriticalSection(&lock_);
  done_ = next;
  // Held at 0, as the unsigned count would otherwise wrap.
  waiting_ = records > waiting_ ? 0 : waiting_ - records;
  if (file_ != INVALID_HANDLE_VALUE) {
    DWORD e = 0;
    if (done_ >= end_) {
      // Everything stored: cut back to the head, and let go of the file.
      const std::string text = SpoolHead(kSpoolHeadSize);
      if (CutAt(file_, kSpoolHeadSize)) WriteAt(file_, 0, text.data(), text.size(), &e);
      done_ = end_ = kSpoolHeadSize;
      waiting_ = 0;
      CloseFile();
    } else {
      // Where the next watch starts; a head not written only means a
      // record stored twice is recognised as stored (by its .bin).
      const std::string text = SpoolHead(done_);
      WriteAt(file_, 0, text.data(), text.size(), &e);
    }
  } else if (done_ >= end_) {
    done_ = end_ = kSpoolHeadSize;
    waiting_ = 0;
  }
  const std::uint64_t at = done_;
  LeaveCriticalSection(&lock_);
  return at;
}

bool Spool::HasAfter(std::uint64_t offset) {
  EnterCriticalSection(&lock_);
  const bool after = offset < end_;
  LeaveCriticalSection(&lock_);
  return after;
}

std::uint64_t Spool::waiting() {
  EnterCriticalSection(&lock_);
  const std::uint64_t n = waiting_;
  LeaveCriticalSection(&lock_);
  return n;
}

std::uint64_t Spool::highWaiting() {
  EnterCriticalSection(&lock_);
  const std::uint64_t n = highWaiting_;
  LeaveCriticalSection(&lock_);
  return n;
}

std::uint64_t Spool::highBytes() {
  EnterCriticalSection(&lock_);
  const std::uint64_t n = highBytes_;
  LeaveCriticalSection(&lock_);
  return n;
}

// Both offsets are read under one lock: an end_ already reset to 16 paired with an old done_ of
// 316 would wrap.
std::uint64_t Spool::waitingBytes() {
  EnterCriticalSection(&lock_);
  const std::uint64_t n = end_ - done_;
  LeaveCriticalSection(&lock_);
  return n;
}

bool Spool::Close() {
  EnterCriticalSection(&lock_);
  // Comes before the delete, which Windows refuses while this handle is open without delete
  // sharing.
  CloseFile();
  const bool empty = waiting_ == 0;
  // With records still waiting the file stays, and the next Open on the folder finds them. The
  // path is empty if Open never ran.
  if (empty && !path_.empty()) DeleteFileA(path_.c_str());
  LeaveCriticalSection(&lock_);
  return empty;
}

}  // namespace ctl
