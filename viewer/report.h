// Decoding of the oscilloscope's clipboard capture record and the text of
// the viewer's report. Pure: no platform calls, no allocation.
#pragma once
#include <cstddef>
#include <cstdint>

namespace scope {

constexpr std::int32_t kRecordBufferSize = 10000;  // the viewer's record buffer
constexpr std::int32_t kHeaderSize = 36;
constexpr int kNameBufferChars = 50;  // the viewer's format-name buffer, without its zero

// Room that BuildReport needs for any input: the fixed lines with the
// longest possible numbers, label and name, plus "9963:255," for each
// sample the record buffer can hold.
constexpr std::size_t kReportCapacity = 1024 + 9 * (kRecordBufferSize - kHeaderSize);

struct CaptureRecord {
  char Label[7];  // 0 to 6 characters, zero-terminated
  std::int8_t AtrLen;
  std::int8_t smpGrid;
  std::int16_t smpLen;
  std::int16_t smpTrig;
  float dT;
  float Delay;
  float Attenuator;
  float AmpRange;
  float AmpMid;
  std::int16_t DigMode;
  std::int16_t ChanMode;
  const std::uint8_t* samples;  // view into the record buffer, not owned
  std::int32_t sampleCount;
};

// Bytes of the record the buffer holds: the reported size, at most the
// buffer's 10000, never negative.
std::int32_t HeldCount(std::int32_t size);

// Appends each non-zero byte of bytes[0..n) as one character; zero bytes add
// nothing. Returns the end of what was written.
char* LabelText(const std::uint8_t* bytes, int n, char* out);

// Decodes the header of the 10000-byte record buffer (bytes at or beyond the
// held count are taken as zero) and points `samples` at bytes 36..held count.
CaptureRecord DecodeCaptureRecord(const std::uint8_t* buffer, std::int32_t size);

// Writes the report text at `out`, which must hold kReportCapacity bytes,
// and returns its length. No terminating zero is written. `name` is read up
// to its first zero byte and never beyond 50 characters; `buffer` (the
// 10000-byte record buffer) is read only when size is 0 or more.
std::size_t BuildReport(std::int32_t size, std::uint32_t format, const char* name,
                        const std::uint8_t* buffer, char* out);

}  // namespace scope
