/*
 * Checks the report text that scope::BuildReport makes from a capture record, and the
 * number-to-text helpers it relies on. The report tests go through Report, which supplies
 * full-sized buffers, and mostly through Lines, so that an expectation can name one line by index.
 * The claimed size and the record bytes are separate arguments, which lets a test claim fewer or
 * more bytes than it supplies. The text tests call the helpers directly and compare float output
 * with snprintf over many bit patterns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/fixtures/worked_example.h"
#include "viewer/report.h"

namespace {

// The record is cut at kRecordBufferSize if longer, while size is handed on unchanged. The string
// is shrunk to the returned length, so zeros left from the allocation don't reach a comparison.
std::string Report(std::int32_t size, std::uint32_t format, const char* name,
                   const std::vector<std::uint8_t>& record) {
  std::vector<std::uint8_t> buffer(scope::kRecordBufferSize, 0);
  if (!record.empty()) std::memcpy(buffer.data(), record.data(),
              std::min<std::size_t>(record.size(), buffer.size()));
  std::string out(scope::kReportCapacity, '\0');
  out.resize(scope::BuildReport(size, format, name, buffer.data(), out.data()));
  return out;
}

// Starts with one empty line and adds another at each newline, so "a\n" gives "a" and "", and
// empty text still gives one line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}

const std::vector<std::uint8_t> kWorkedExample(std::begin(fixture::kWorkedExample),
                                                std::end(fixture::kWorkedExample));

TEST(Report, WorkedExampleByteForByte) {
  EXPECT_EQ(Report(40, 0xC1F3, "abc", kWorkedExample),
            "scopeclip.dll test\n"
            "BufLen=40. Format=0xC1F3. FormatName='abc'.\n" +
                std::string(fixture::kWorkedExampleBody));
}

TEST(Report, NoCaptureForAnyNegativeSize) {
  const char* tail = "\n--------------------- No Clipboard Data ---------------------";
  EXPECT_EQ(Report(-1, 0xC1F3, "abc", kWorkedExample),
            std::string("scopeclip.dll test\nBufLen=-1. ") + tail);
  EXPECT_EQ(Report(INT32_MIN, 0, "", {}),
            std::string("scopeclip.dll test\nBufLen=-2147483648. ") + tail);
}

TEST(Report, SizesAroundTheHeader) {
  // Size 0, or nothing copied: every field decodes from zero bytes.
  auto zero = Lines(Report(0, 0, "", kWorkedExample));
  // The lines are title, size and format, label, integers, floats, modes, hyphens, samples,
  // hyphens. Index 7 is thus the sample line, empty here.
  ASSERT_EQ(zero.size(), 9u);
  EXPECT_EQ(zero[1], "BufLen=0. Format=0x0. FormatName=''.");
  EXPECT_EQ(zero[2], "Label=''");
  EXPECT_EQ(zero[3], "AtrLen=0 smpGrid=0 smpLen=0 smpTrig=0");
  EXPECT_EQ(zero[4], "dT=0.000000000 Delay=0.000000000 Attenuator=0.000 AmpRange=0.000 AmpMid=0.000");
  EXPECT_EQ(zero[5], " DigMode=0b00000000 ChanMode=0b00000000");
  EXPECT_EQ(zero[7], "");

  // Size 20: bytes 0..19 count, the rest of the header reads as zero even
  // though the buffer held more.
  auto twenty = Lines(Report(20, 0xC000, "n", kWorkedExample));
  // Delay ends at byte 19 and keeps its value; Attenuator starts at byte 20 and is the first field
  // past the claimed size.
  EXPECT_EQ(twenty[4], "dT=0.100000001 Delay=-0.500000000 Attenuator=0.000 AmpRange=0.000 AmpMid=0.000");
  EXPECT_EQ(twenty[5], " DigMode=0b00000000 ChanMode=0b00000000");
  EXPECT_EQ(twenty[7], "");

  // The header takes 36 bytes, so ChanMode in bytes 34 and 35 is still decoded but no sample is
  // left; size 37 adds sample 0.
  const std::string at36 = Report(36, 1, "n", kWorkedExample);
  EXPECT_NE(at36.find("ChanMode=0b10010001\n---------------------------\n\n---------------------------"),
            std::string::npos);
  EXPECT_EQ(Lines(Report(37, 1, "n", kWorkedExample))[7], "0:0,");
}

TEST(Report, LargerThanTheBufferListsWhatTheBufferHolds) {
  std::vector<std::uint8_t> record(scope::kRecordBufferSize);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7);
  // The size line repeats the claimed 20000, while the samples stop with the 10000 bytes of the
  // buffer: 10000 - 36 = 9964, indices 0 to 9963.
  auto lines = Lines(Report(20000, 0xC123, "big", record));
  EXPECT_EQ(lines[1], "BufLen=20000. Format=0xC123. FormatName='big'.");
  const std::string& samples = lines[7];
  EXPECT_EQ(samples.compare(0, 9, "0:252,1:3"), 0);  // byte 36 = 36*7 mod 256 = 252
  // 9999 * 7 = 69993, which is 105 modulo 256, so the line must end in "9963:105,".
  const std::string last = "9963:" + std::to_string(static_cast<std::uint8_t>(9999 * 7)) + ",";
  EXPECT_EQ(samples.substr(samples.size() - last.size()), last);
  EXPECT_EQ(samples.find("9964:"), std::string::npos);
  // Every index appears once, in order.
  std::size_t pos = 0;
  // Steps from comma to comma, which would show a wrong carry in the index, such as from 99 to
  // 100.
  for (int i = 0; i <= 9963; ++i) {
    const std::string key = std::to_string(i) + ":";
    ASSERT_EQ(samples.compare(pos, key.size(), key), 0) << i;
    pos = samples.find(',', pos) + 1;
  }
  EXPECT_EQ(pos, samples.size());
}

// Each case sets a few bytes in a zeroed record of 36 header bytes and two samples, then checks
// one line by index. Zero bytes in the label are skipped and don't end it. In smpLen the high byte
// comes first, so 0x80 in byte 8 gives -32768 but in byte 9 gives 128; in the modes the low byte
// comes first, so 0x01 in byte 35 makes ChanMode 256.
TEST(Report, FieldEncodings) {
  struct Case {
    std::vector<std::pair<int, std::uint8_t>> bytes;
    int line;
    std::string expected;
  } cases[] = {
      {{{0, 'A'}, {2, 'B'}, {5, 'C'}}, 2, "Label='ABC'"},
      {{{0, '\t'}, {1, 0xE9}}, 2, "Label='\t\xE9'"},
      {{{6, 0x80}, {7, 0xFF}, {8, 0x80}, {10, 0x7F}, {11, 0xFF}},
       3, "AtrLen=-128 smpGrid=-1 smpLen=-32768 smpTrig=32767"},
      {{{9, 0x80}}, 3, "AtrLen=0 smpGrid=0 smpLen=128 smpTrig=0"},
      {{{32, 0xFF}, {35, 0x01}}, 5, " DigMode=0b11111111 ChanMode=0b10000000"},
      {{{33, 0x80}, {34, 0xFF}, {35, 0xFF}}, 5, " DigMode=0b11111111 ChanMode=0b11111111"},
      {{{36, 0x80}, {37, 0xFF}}, 7, "0:128,1:255,"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> record(38, 0);
    for (auto [offset, value] : c.bytes) record[offset] = value;
    EXPECT_EQ(Lines(Report(38, 0xC000, "x", record))[c.line], c.expected);
  }
}

TEST(Report, FormatIdentifierAndName) {
  EXPECT_EQ(Lines(Report(0, 0xFFFFFFFFu, "", {}))[1], "BufLen=0. Format=0xFFFFFFFF. FormatName=''.");
  // Exactly fifty characters pass whole: the limit counts characters and reserves no place for a
  // zero.
  const char fifty[] = "12345678901234567890123456789012345678901234567890";
  EXPECT_EQ(Lines(Report(0, 0xCFFF, fifty, {}))[1],
            std::string("BufLen=0. Format=0xCFFF. FormatName='") + fifty + "'.");
  // A name buffer without a zero in its first 50 characters is cut there.
  char unterminated[64];
  std::memset(unterminated, 'z', sizeof unterminated);
  EXPECT_EQ(Lines(Report(0, 1, unterminated, {}))[1],
            "BufLen=0. Format=0x1. FormatName='" + std::string(50, 'z') + "'.");
}

TEST(Text, DecimalHexAndBits) {
  char buf[scope::kMaxNumberText];
  // The helpers return a pointer just past their last character, so buf and the result form the
  // range the string is built from.
  auto dec = [&](std::int32_t v) { return std::string(buf, scope::DecimalText(v, buf)); };
  auto hex = [&](std::uint32_t v) { return std::string(buf, scope::HexText(v, buf)); };
  auto bits = [&](std::int16_t v) { return std::string(buf, scope::BitText8(v, buf)); };
  EXPECT_EQ(dec(0), "0");
  EXPECT_EQ(dec(-1), "-1");
  EXPECT_EQ(dec(1000), "1000");
  EXPECT_EQ(dec(INT32_MIN), "-2147483648");
  EXPECT_EQ(dec(INT32_MAX), "2147483647");
  EXPECT_EQ(hex(0), "0");
  EXPECT_EQ(hex(0xC1F3), "C1F3");
  EXPECT_EQ(hex(0xFFFFFFFF), "FFFFFFFF");
  EXPECT_EQ(bits(0), "00000000");
  EXPECT_EQ(bits(5), "00000101");
  EXPECT_EQ(bits(255), "11111111");
  EXPECT_EQ(bits(256), "10000000");
  // 291 is 100100011 in binary, and the expected text is the first eight of its nine digits, not
  // the low byte.
  EXPECT_EQ(bits(291), "10010001");
  EXPECT_EQ(bits(32767), "11111111");
  EXPECT_EQ(bits(-32768), "11111111");
  EXPECT_EQ(bits(-1), "11111111");
}

TEST(Text, FixedPointExamples) {
  char buf[scope::kMaxNumberText];
  auto fixed = [&](float v, int d) { return std::string(buf, scope::FixedText(v, d, buf)); };
  EXPECT_EQ(fixed(0.1f, 9), "0.100000001");
  EXPECT_EQ(fixed(1e-6f, 9), "0.000001000");
  EXPECT_EQ(fixed(10.0f, 3), "10.000");
  EXPECT_EQ(fixed(-0.5f, 9), "-0.500000000");
  EXPECT_EQ(fixed(123.4567f, 3), "123.457");
  EXPECT_EQ(fixed(3.4028234663852886e38f, 3), "340282346638528859811704183484516925440.000");
}

// The fixed-point text must equal what an exact "%.*f" gives (glibc's is
// exact), across every kind of float: subnormals, ties, huge values.
TEST(Text, FixedPointMatchesExactPrintf) {
  std::mt19937 rng(12345);
  char ours[scope::kMaxNumberText];
  char theirs[128];
  auto check = [&](std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    for (int d : {3, 9}) {
      const std::string a(ours, scope::FixedText(f, d, ours));
      std::snprintf(theirs, sizeof theirs, "%.*f", d, static_cast<double>(f));
      ASSERT_EQ(a, theirs) << std::hex << bits;
    }
  };
  for (std::uint32_t e = 0; e < 255; ++e)  // every exponent, edges of the mantissa
    for (std::uint32_t m : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu})
      for (std::uint32_t s : {0u, 0x80000000u}) check(s | e << 23 | m);
  // The mask clears bit 23, the lowest exponent bit, so the exponent can't be 255 and every value
  // is finite; the sign comes from a second draw. The fixed seed gives the same values on each
  // run.
  for (int i = 0; i < 200000; ++i) check(rng() & 0x7F7FFFFFu | (rng() & 0x80000000u));
  // Exact ties at 3 decimals: k/2000 for odd k are representable when the
  // denominator is a power of two, e.g. 0.0625 -> 0.062, 0.1875 -> 0.188.
  for (float f : {0.0625f, 0.1875f, 0.3125f, 2.5e-4f, 0.0005f, 1.0005f}) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    check(b);
  }
}

TEST(Text, FixedPointSpecialValues) {
  char buf[scope::kMaxNumberText];
  // Starting from bits fixes the sign of zero and of NaN, which the text has to show.
  auto fixed = [&](std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return std::string(buf, scope::FixedText(f, 3, buf));
  };
  EXPECT_EQ(fixed(0x80000000u), "-0.000");
  EXPECT_EQ(fixed(0x7F800000u), "inf");
  EXPECT_EQ(fixed(0xFF800000u), "-inf");
  EXPECT_EQ(fixed(0x7FC00000u), "nan");
  EXPECT_EQ(fixed(0xFFC00000u), "-nan");
}

}  // namespace
