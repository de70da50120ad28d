/*
 * Turns the raw bytes of a capture record into a text report. BuildReport decodes the header with
 * DecodeCaptureRecord, then appends each piece at a moving pointer that every writer takes and
 * returns advanced. HeldCount limits the claimed size to what the buffer can hold, and ByteAt
 * yields zero past that limit, so a short record decodes with its absent fields as zero.
 */
#include "report.h"

#include <cstring>

#include "common/text.h"

namespace scope {
namespace {

// Copies no terminating zero; the next piece starts right at the returned pointer.
char* Put(char* out, const char* literal) {
  const std::size_t n = std::strlen(literal);
  std::memcpy(out, literal, n);
  return out + n;
}

std::uint8_t ByteAt(const std::uint8_t* buffer, std::int32_t held, int offset) {
  return offset < held ? buffer[offset] : 0;
}

// The cast to 16 bits brings in the sign: bytes 0x80 0x00 make 0x8000, which becomes -32768.
std::int16_t BigEndian16(const std::uint8_t* buffer, std::int32_t held, int offset) {
  return static_cast<std::int16_t>(ByteAt(buffer, held, offset) << 8 |
                                   ByteAt(buffer, held, offset + 1));
}

std::int16_t LittleEndian16(const std::uint8_t* buffer, std::int32_t held, int offset) {
  return static_cast<std::int16_t>(ByteAt(buffer, held, offset) |
                                   ByteAt(buffer, held, offset + 1) << 8);
}

float LittleEndianFloat(const std::uint8_t* buffer, std::int32_t held, int offset) {
  // Each byte is widened to unsigned first, since shifting a promoted int left by 24 could reach
  // its sign bit.
  const std::uint32_t bits = static_cast<std::uint32_t>(ByteAt(buffer, held, offset)) |
                             static_cast<std::uint32_t>(ByteAt(buffer, held, offset + 1)) << 8 |
                             static_cast<std::uint32_t>(ByteAt(buffer, held, offset + 2)) << 16 |
                             static_cast<std::uint32_t>(ByteAt(buffer, held, offset + 3)) << 24;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

const char kHyphens[] = "---------------------------";  // 27

// "v," for every sample value, padded to 4 bytes, and its length.
struct SampleTexts {
  char text[256][4];
  unsigned char length[256];
  // Sample 7 becomes "7," with length 2 and 255 becomes "255," with length 4, so an entry never
  // exceeds its four bytes.
  constexpr SampleTexts() : text(), length() {
    for (int v = 0; v < 256; ++v) {
      int n = 0;
      if (v >= 100) text[v][n++] = static_cast<char>('0' + v / 100);
      if (v >= 10) text[v][n++] = static_cast<char>('0' + v / 10 % 10);
      text[v][n++] = static_cast<char>('0' + v % 10);
      text[v][n++] = ',';
      length[v] = static_cast<unsigned char>(n);
    }
  }
};
constexpr SampleTexts kSampleTexts;

}  // namespace

std::int32_t HeldCount(std::int32_t size) {
  if (size < 0) return 0;
  return size > kRecordBufferSize ? kRecordBufferSize : size;
}

// Drops zero bytes wherever they stand and closes the gap. It writes no terminator, so the caller
// adds one at the returned end.
char* LabelText(const std::uint8_t* bytes, int n, char* out) {
  for (int i = 0; i < n; ++i)
    if (bytes[i] != 0) *out++ = static_cast<char>(bytes[i]);
  return out;
}

CaptureRecord DecodeCaptureRecord(const std::uint8_t* buffer, std::int32_t size) {
  const std::int32_t held = HeldCount(size);
  CaptureRecord r{};
  std::uint8_t label[6];
  for (int i = 0; i < 6; ++i) label[i] = ByteAt(buffer, held, i);
  *LabelText(label, 6, r.Label) = '\0';
  r.AtrLen = static_cast<std::int8_t>(ByteAt(buffer, held, 6));
  r.smpGrid = static_cast<std::int8_t>(ByteAt(buffer, held, 7));
  r.smpLen = BigEndian16(buffer, held, 8);
  r.smpTrig = BigEndian16(buffer, held, 10);
  r.dT = LittleEndianFloat(buffer, held, 12);
  r.Delay = LittleEndianFloat(buffer, held, 16);
  r.Attenuator = LittleEndianFloat(buffer, held, 20);
  r.AmpRange = LittleEndianFloat(buffer, held, 24);
  r.AmpMid = LittleEndianFloat(buffer, held, 28);
  r.DigMode = LittleEndian16(buffer, held, 32);
  r.ChanMode = LittleEndian16(buffer, held, 34);
  // Points into the caller's buffer, which must outlive the record; sampleCount is 0 when nothing
  // follows the header.
  r.samples = buffer + kHeaderSize;
  r.sampleCount = held > kHeaderSize ? held - kHeaderSize : 0;
  return r;
}

// Returns the length and writes no terminating zero. A negative size returns before buffer or name
// is read.
std::size_t BuildReport(std::int32_t size, std::uint32_t format, const char* name,
                        const std::uint8_t* buffer, char* out) {
  char* p = out;
  p = Put(p, "scopeclip.dll test\nBufLen=");
  p = DecimalText(size, p);
  p = Put(p, ". ");
  if (size < 0) {
    p = Put(p, "\n--------------------- No Clipboard Data ---------------------");
    return static_cast<std::size_t>(p - out);
  }

  const CaptureRecord r = DecodeCaptureRecord(buffer, size);
  p = Put(p, "Format=0x");
  p = HexText(format, p);
  p = Put(p, ". FormatName='");
  for (int i = 0; i < kNameBufferChars && name[i] != '\0'; ++i) *p++ = name[i];
  p = Put(p, "'.\nLabel='");
  p = Put(p, r.Label);
  p = Put(p, "'\nAtrLen=");
  p = DecimalText(r.AtrLen, p);
  p = Put(p, " smpGrid=");
  p = DecimalText(r.smpGrid, p);
  p = Put(p, " smpLen=");
  p = DecimalText(r.smpLen, p);
  p = Put(p, " smpTrig=");
  p = DecimalText(r.smpTrig, p);
  p = Put(p, "\ndT=");
  p = FixedText(r.dT, 9, p);
  p = Put(p, " Delay=");
  p = FixedText(r.Delay, 9, p);
  p = Put(p, " Attenuator=");
  p = FixedText(r.Attenuator, 3, p);
  p = Put(p, " AmpRange=");
  p = FixedText(r.AmpRange, 3, p);
  p = Put(p, " AmpMid=");
  p = FixedText(r.AmpMid, 3, p);
  p = Put(p, "\n DigMode=0b");
  p = BitText8(r.DigMode, p);
  p = Put(p, " ChanMode=0b");
  p = BitText8(r.ChanMode, p);
  *p++ = '\n';
  p = Put(p, kHyphens);
  *p++ = '\n';

  // Samples: "i:v," each. The indices are written ten at a time: the text
  // of i / 10 (empty for 0) is kept and counted up as text, followed by the
  // last digit; this keeps number conversion out of the loop.
  char tens[16] = {0};
  int tensLength = 0;
  for (std::int32_t base = 0; base < r.sampleCount; base += 10) {
    std::uint64_t tensWord;
    std::memcpy(&tensWord, tens, 8);
    const std::int32_t end = r.sampleCount - base < 10 ? r.sampleCount - base : 10;
    for (std::int32_t d = 0; d < end; ++d) {
      // Copies eight bytes whatever the prefix length, then advances by tensLength only, so the
      // next characters overwrite the surplus. After the last sample the closing newline and
      // hyphens cover it.
      std::memcpy(p, &tensWord, 8);
      p += tensLength;
      *p++ = static_cast<char>('0' + d);
      *p++ = ':';
      const unsigned v = r.samples[base + d];
      std::memcpy(p, kSampleTexts.text[v], 4);
      p += kSampleTexts.length[v];
    }
    // Adds one to the decimal text: trailing nines turn to zeros and the digit before them goes
    // up, so "199" becomes "200".
    int k = tensLength - 1;
    while (k >= 0 && tens[k] == '9') tens[k--] = '0';
    if (k >= 0) {
      ++tens[k];
    } else {
      // Reached when the text was empty or all nines. Empty becomes "1" for indices 10 to 19; "9"
      // has become "0", is shifted right and gets a leading 1, giving "10" for 100 to 109.
      std::memmove(tens + 1, tens, static_cast<std::size_t>(tensLength));
      tens[0] = '1';
      ++tensLength;
    }
  }
  *p++ = '\n';
  p = Put(p, kHyphens);
  return static_cast<std::size_t>(p - out);
}

}  // namespace scope
