// watch's spool (pure): the write-ahead log of what the taker took.
//
// Every capture taken (and every miss counted) is appended to
// DIR\watch.spool with one write before it counts as taken; the store
// worker makes the forms, the index line and the event from the spool's
// records in order, and a watch started on the folder stores what a spool
// holds before anything new. A killed process loses nothing that was
// appended; a record cut short by a power cut fails its checksum and is
// dropped with a count, never half-stored.
//
// The file: a head of 16 bytes, "SCOPESPL" and the offset (little-endian
// 64 bits) of the first record not yet stored, then the records:
//   u32 magic 0x43455253 ("SREC")
//   u32 kind       1 capture, 2 miss, 3 the trigger settings of the
//                  capture right after it (its data: their text)
//   u32 sequence   capture: the number it is meant to be stored under
//                  (3: that of its capture)
//   u32 count      capture: 0; miss: the captures missed
//   u64 taken      when, as a FILETIME (100 ns since 1601, UTC)
//   u32 format     the clipboard format identifier (capture)
//   u32 nameLength the format's registered name, at most 255 bytes
//   u32 dataLength the record's bytes, at most 2^31 - 1
//   name, data
//   u32 CRC-32 of everything before it in the record
// All numbers little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ctl {

constexpr std::size_t kSpoolHeadSize = 16;
constexpr std::size_t kSpoolRecordHead = 36;  // the fields before the name
constexpr std::uint32_t kSpoolMaxName = 255;
constexpr std::uint32_t kSpoolMaxData = 0x7FFFFFFF;

// The trigger settings go in a record of their own before their capture,
// appended with it in one write: a reader that knows only captures and
// misses (an earlier scopectl) passes over it as damaged bytes and still
// stores the capture.
enum class SpoolKind : std::uint32_t { kCapture = 1, kMiss = 2, kTrigger = 3 };
constexpr std::uint32_t kSpoolMaxTrigger = 255;

struct SpoolEntry {
  SpoolKind kind = SpoolKind::kCapture;
  std::uint32_t sequence = 0;
  std::uint32_t count = 0;
  std::uint64_t taken = 0;
  std::uint32_t format = 0;
  std::string formatName;
  const std::uint8_t* data = nullptr;  // into the reader's buffer
  std::uint32_t size = 0;
};

std::uint32_t Crc32(const void* data, std::size_t n, std::uint32_t crc = 0);

// The head for a spool whose records before `done` are stored.
std::string SpoolHead(std::uint64_t done);
// False when the bytes are not a spool's head.
bool ParseSpoolHead(const std::uint8_t* bytes, std::size_t n, std::uint64_t* done);

// One record, checksum included (data and size for a capture).
std::string SpoolRecord(SpoolKind kind, std::uint32_t sequence, std::uint32_t count, std::uint64_t taken,
                        std::uint32_t format, const std::string& formatName, const std::uint8_t* data,
                        std::uint32_t size);

// Where the reader gets a spool's bytes (a file, or memory in tests).
class SpoolSource {
 public:
  virtual ~SpoolSource() = default;
  // Exactly n bytes at offset, or false.
  virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) = 0;
};

enum class SpoolRead {
  kRecord,  // *entry is the record at *at (after `skipped` damaged bytes)
  kEnd,     // nothing from offset to end
  kDamaged, // no whole record from offset to end: `skipped` bytes lost
};
struct SpoolStep {
  SpoolRead read = SpoolRead::kEnd;
  std::uint64_t at = 0;       // where the record begins
  std::uint64_t next = 0;     // where the one after it begins (end when none)
  std::uint64_t skipped = 0;  // damaged bytes passed over before it
};

// The next whole record from offset (at most up to end). A record whose
// magic, lengths or checksum are wrong is passed over: the reader looks for
// the next whole record byte by byte, and says how many bytes it passed
// over. *buffer holds the record; entry->data points into it.
SpoolStep NextSpoolRecord(SpoolSource& source, std::uint64_t offset, std::uint64_t end,
                          std::vector<std::uint8_t>* buffer, SpoolEntry* entry);

// A spool in memory, for tests and the fuzz target.
class MemorySpool : public SpoolSource {
 public:
  explicit MemorySpool(std::string bytes) : bytes_(std::move(bytes)) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override;
  std::uint64_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

}  // namespace ctl
