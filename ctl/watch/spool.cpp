#include "ctl/watch/spool.h"

#include <cstring>

namespace ctl {
namespace {

constexpr std::uint32_t kMagic = 0x43455253;  // "SREC"
const char kHeadMagic[8] = {'S', 'C', 'O', 'P', 'E', 'S', 'P', 'L'};

// Written byte by byte, low byte first, so the layout does not depend on the machine's own byte
// order.
void Put32(std::string* s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put64(std::string* s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint64_t Get64(const std::uint8_t* p) { return std::uint64_t{Get32(p)} | std::uint64_t{Get32(p + 4)} << 32; }

// The record's length from its head, or 0 when the head cannot begin one.
std::uint64_t RecordLength(const std::uint8_t* head) {
  if (Get32(head) != kMagic) return 0;
  const std::uint32_t kind = Get32(head + 4);
  const std::uint32_t name = Get32(head + 28), data = Get32(head + 32);
  if (name > kSpoolMaxName || data > kSpoolMaxData) return 0;
  if (kind == static_cast<std::uint32_t>(SpoolKind::kMiss)) {
    if (name != 0 || data != 0 || Get32(head + 12) == 0) return 0;
  } else if (kind == static_cast<std::uint32_t>(SpoolKind::kTrigger)) {
    if (name != 0 || data > kSpoolMaxTrigger) return 0;
  } else if (kind != static_cast<std::uint32_t>(SpoolKind::kCapture)) {
    return 0;
  }
  return kSpoolRecordHead + std::uint64_t{name} + data + 4;
}

// Whether a whole record begins at `at` (ending by `end`); *buffer holds it.
bool WholeAt(SpoolSource& source, std::uint64_t at, std::uint64_t end, std::vector<std::uint8_t>* buffer,
             std::uint64_t* length) {
  // The order matters: with end below at, the unsigned subtraction would wrap to a huge number.
  if (end < at || end - at < kSpoolRecordHead + 4) return false;
  std::uint8_t head[kSpoolRecordHead];
  if (!source.ReadAt(at, head, sizeof head)) return false;
  const std::uint64_t n = RecordLength(head);
  if (n == 0 || n > end - at) return false;
  // A long record's checksum is checked piecewise first, so that damaged
  // lengths never make the reader hold a large buffer.
  constexpr std::uint64_t kPiece = 1u << 20;
  if (n > kPiece) {
    std::vector<std::uint8_t> piece(kPiece);
    std::uint32_t crc = 0;
    std::uint64_t done = 0;
    while (done < n - 4) {
      // The last piece is shorter and the stored checksum stays out: for n = 3000000 the pieces
      // are 1048576, 1048576 and 902844 bytes, 2999996 together.
      const std::size_t take = static_cast<std::size_t>(n - 4 - done < kPiece ? n - 4 - done : kPiece);
      if (!source.ReadAt(at + done, piece.data(), take)) return false;
      crc = Crc32(piece.data(), take, crc);
      done += take;
    }
    std::uint8_t stored[4];
    if (!source.ReadAt(at + n - 4, stored, 4) || Get32(stored) != crc) return false;
  }
  buffer->resize(static_cast<std::size_t>(n));
  if (!source.ReadAt(at, buffer->data(), buffer->size())) return false;
  // Checks the bytes now in the buffer, which for a long record were read a second time after the
  // piecewise pass.
  if (Crc32(buffer->data(), buffer->size() - 4) != Get32(buffer->data() + n - 4)) return false;
  *length = n;
  return true;
}

}  // namespace

namespace {
// The CRC-32 table, made by the compiler (no initialisation at run time,
// so no thread can see it half made).
struct CrcTable {
  std::uint32_t entry[256] = {};
  constexpr CrcTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entry[i] = c;
    }
  }
};
constexpr CrcTable kCrcs;
}  // namespace

// Inverts on the way in and out, so an earlier result passed as crc is continued: the CRC of "ab"
// equals that of "b" started from the CRC of "a". With n = 0 crc comes back unchanged.
std::uint32_t Crc32(const void* data, std::size_t n, std::uint32_t crc) {
  const std::uint32_t* table = kCrcs.entry;
  const auto* p = static_cast<const std::uint8_t*>(data);
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string SpoolHead(std::uint64_t done) {
  std::string s(kHeadMagic, sizeof kHeadMagic);
  Put64(&s, done);
  return s;
}

// Does not judge whether the offset fits the file; that is left to the caller. *done is untouched
// on failure.
bool ParseSpoolHead(const std::uint8_t* bytes, std::size_t n, std::uint64_t* done) {
  if (n < kSpoolHeadSize || std::memcmp(bytes, kHeadMagic, sizeof kHeadMagic) != 0) return false;
  *done = Get64(bytes + 8);
  return true;
}

std::string SpoolRecord(SpoolKind kind, std::uint32_t sequence, std::uint32_t count, std::uint64_t taken,
                        std::uint32_t format, const std::string& formatName, const std::uint8_t* data,
                        std::uint32_t size) {
  // An overlong name is cut, since RecordLength would refuse the record when it is read back.
  const std::string name = formatName.substr(0, kSpoolMaxName);
  std::string s;
  s.reserve(kSpoolRecordHead + name.size() + size + 4);
  Put32(&s, kMagic);
  Put32(&s, static_cast<std::uint32_t>(kind));
  Put32(&s, sequence);
  Put32(&s, count);
  Put64(&s, taken);
  Put32(&s, format);
  Put32(&s, static_cast<std::uint32_t>(name.size()));
  Put32(&s, size);
  s += name;
  if (size > 0) s.append(reinterpret_cast<const char*>(data), size);
  // The checksum is computed before Put32 appends it, so it covers everything but itself.
  Put32(&s, Crc32(s.data(), s.size()));
  return s;
}

SpoolStep NextSpoolRecord(SpoolSource& source, std::uint64_t offset, std::uint64_t end,
                          std::vector<std::uint8_t>* buffer, SpoolEntry* entry) {
  SpoolStep step;
  step.next = end;
  if (offset >= end) return step;
  // Looks for the next magic in pieces, then checks the record there.
  std::uint64_t at = offset;
  std::uint64_t length = 0;
  std::vector<std::uint8_t> piece;
  while (!WholeAt(source, at, end, buffer, &length)) {
    std::uint64_t found = end;
    // found == end means nothing found yet. Starting at at + 1 makes each round move forward, so
    // the outer loop ends.
    for (std::uint64_t from = at + 1; from + 4 <= end && found == end;) {
      const std::size_t n = static_cast<std::size_t>(end - from < 65536 ? end - from : 65536);
      piece.resize(n);
      if (!source.ReadAt(from, piece.data(), n)) break;
      for (std::size_t i = 0; i + 4 <= n; ++i)
        if (Get32(&piece[i]) == kMagic) {
          found = from + i;
          break;
        }
      // Pieces overlap by 3 bytes so that a magic lying across a border is seen: a full piece
      // tests starts up to 65532, and the next begins at 65533.
      from += n - 3;
    }
    // Also taken when a read failed, or when the magic found has fewer than 40 bytes left; the
    // whole stretch then counts as skipped.
    if (found + kSpoolRecordHead + 4 > end) {
      step.read = SpoolRead::kDamaged;
      step.skipped = end - offset;
      return step;
    }
    at = found;
  }
  const std::uint8_t* p = buffer->data();
  entry->kind = static_cast<SpoolKind>(Get32(p + 4));
  entry->sequence = Get32(p + 8);
  entry->count = Get32(p + 12);
  entry->taken = Get64(p + 16);
  entry->format = Get32(p + 24);
  const std::uint32_t name = Get32(p + 28);
  entry->size = Get32(p + 32);
  entry->formatName.assign(reinterpret_cast<const char*>(p + kSpoolRecordHead), name);
  // Valid only until the caller's buffer is changed, which the next read does.
  entry->data = p + kSpoolRecordHead + name;
  step.read = SpoolRead::kRecord;
  step.at = at;
  step.next = at + length;
  step.skipped = at - offset;
  return step;
}

bool MemorySpool::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  // Compares by subtraction because offset + n could overflow.
  if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
  if (n > 0) std::memcpy(buffer, bytes_.data() + offset, n);
  return true;
}

}  // namespace ctl
