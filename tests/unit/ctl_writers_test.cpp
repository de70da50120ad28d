// scopectl's writers against a table of records: what they write, and a
// real JSON parser and CSV reader (Python's) reading it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ctl/cmdline.h"
#include "ctl/output/figures.h"
#include "ctl/help.h"
#include "ctl/capture/names.h"
#include "ctl/output/plot.h"
#include "ctl/output/writers.h"
#include "tests/fixtures/worked_example.h"

namespace {

using ctl::Record;

// Runs one writer into a string. The sink buffers what it is given, so Finish() must hand on the
// remainder before the text is read.
std::string Write(void (*writer)(const Record&, ctl::Sink&), const Record& r) {
  ctl::StringSink s;
  writer(r, s.sink);
  EXPECT_TRUE(s.sink.Finish());
  return s.text;
}

// Forty bytes are a 36-byte header and four samples. Format 0xC1F3 comes out as 49651 in the JSON
// and the index line, and as hex in the report.
Record Worked() {
  return Record{fixture::kWorkedExample, 40, true, 0xC1F3, "abc"};
}

// Builds a record of zeros with dT at byte 12 and the same float in the four fields at 16, 20, 24
// and 28. The floats are copied in host byte order. Byte 36 is the first sample, so the samples
// read 1, 0, 0, 0.
std::vector<std::uint8_t> WithFloats(float dT, float other) {
  std::vector<std::uint8_t> r(40, 0);
  std::memcpy(&r[12], &dT, 4);
  for (int o = 16; o < 32; o += 4) std::memcpy(&r[o], &other, 4);
  r[36] = 1;
  return r;
}

TEST(CtlWriters, WorkedExample) {
  const Record r = Worked();
  // Times are the index multiplied by dT in double precision, so the float 0.1 shows its widened
  // value: 3 * 0.10000000149011612 gives 0.30000000447034836. The JSON below prints the same dT as
  // the short float text 0.1.
  EXPECT_EQ(Write(ctl::WriteCsv, r),
            "index,time_s,value\r\n0,0,0\r\n1,0.10000000149011612,127\r\n"
            "2,0.20000000298023224,128\r\n3,0.30000000447034836,255\r\n");
  // A whole number in a float field keeps its ".0" here (10.0), so that a JSON reader takes it as
  // a float. The index line below writes the same field as 10.
  EXPECT_EQ(Write(ctl::WriteJson, r),
            "{\"format\":49651,\"format_name\":\"abc\",\"size\":40,\"Label\":\"WAVE1\",\"AtrLen\":36,"
            "\"smpGrid\":-10,\"smpLen\":300,\"smpTrig\":-100,\"dT\":0.1,\"Delay\":-0.5,"
            "\"Attenuator\":10.0,\"AmpRange\":0.2,\"AmpMid\":123.4567,\"DigMode\":5,\"ChanMode\":291,"
            "\"samples\":[0,127,128,255]}\n");
  ctl::StringSink index;
  ctl::WriteIndexLine(7, "2024-01-02T03:04:05.006Z", r, index.sink);
  index.sink.Finish();
  EXPECT_EQ(index.text, "7,2024-01-02T03:04:05.006Z,40,49651,abc,WAVE1,36,-10,300,-100,0.1,-0.5,10,0.2,"
                        "123.4567,5,291\r\n");
  EXPECT_EQ(ctl::ReportText(r), std::string("scopeclip.dll test\nBufLen=40. Format=0xC1F3. FormatName='abc'.\n") +
                                    fixture::kWorkedExampleBody);
}

TEST(CtlWriters, FloatsReadBackExactly) {
  // The list takes in the edges of the float range: the largest finite value, the smallest
  // subnormal and negative zero. 16777217 has no float of its own and is already 16777216 when it
  // reaches FloatText.
  for (float f : {0.1f, -0.5f, 1e-6f, 123.4567f, 3.4028235e38f, 1.4e-45f, -0.0f, 16777217.0f}) {
    const std::string t = ctl::FloatText(f);
    EXPECT_EQ(std::strtof(t.c_str(), nullptr), f) << t;
    // -0.0f == 0.0f is true, so the comparison above would not notice a lost minus sign; the sign
    // bit is compared on its own.
    EXPECT_EQ(std::signbit(std::strtof(t.c_str(), nullptr)), std::signbit(f)) << t;
  }
  // NaN is unequal to itself, so the words for the non-finite values are compared as text instead
  // of being read back.
  EXPECT_EQ(ctl::FloatText(NAN), "NaN");
  EXPECT_EQ(ctl::FloatText(INFINITY), "Infinity");
  EXPECT_EQ(ctl::FloatText(-INFINITY), "-Infinity");
  // 0.1 * 3 in double is not the double nearest 0.3, and it takes all 17 digits to tell the two
  // apart.
  EXPECT_EQ(ctl::DoubleText(0.1 * 3), "0.30000000000000004");
}

TEST(CtlWriters, OddFloatsInJsonAndCsv) {
  const auto nan = WithFloats(NAN, INFINITY);
  // The record points into the vector, which must outlive it. With the third field false the
  // format counts as unknown, and the JSON has null for number and name whatever the last two
  // fields hold.
  const Record r{nan.data(), 40, false, 0, ""};
  const std::string json = Write(ctl::WriteJson, r);
  EXPECT_NE(json.find("\"format\":null,\"format_name\":null"), std::string::npos);
  // JSON has no number for NaN or infinity, so these fields become strings.
  EXPECT_NE(json.find("\"dT\":\"NaN\",\"Delay\":\"Infinity\""), std::string::npos) << json;
  // Even row 0 has the time NaN, because 0 * NaN is NaN. The sample values are not affected.
  EXPECT_EQ(Write(ctl::WriteCsv, r), "index,time_s,value\r\n0,NaN,1\r\n1,NaN,0\r\n2,NaN,0\r\n3,NaN,0\r\n");
}

TEST(CtlWriters, EmptyAndHeaderOnlyRecords) {
  const std::uint8_t zeros[36] = {};
  // Sizes 0, 20 and 36 stand for no record, a header cut short and a full header without samples.
  // Each must still give a well-formed result: the CSV heading alone, an empty JSON array and an
  // empty points attribute.
  for (std::int32_t size : {0, 20, 36}) {
    const Record r{zeros, size, true, 0xC000, ""};
    EXPECT_EQ(Write(ctl::WriteCsv, r), "index,time_s,value\r\n") << size;
    EXPECT_NE(Write(ctl::WriteJson, r).find("\"samples\":[]}"), std::string::npos) << size;
    EXPECT_NE(Write(ctl::WriteSvg, r).find("points=\"\""), std::string::npos) << size;
  }
}

TEST(CtlWriters, LabelBytesAreEscaped) {
  std::vector<std::uint8_t> r(37, 0);
  // The label fills its six bytes with no terminating zero, and has one byte of each awkward kind:
  // quote, backslash, control character, two bytes above 0x7F and the CSV separator.
  const unsigned char label[6] = {'"', '\\', 0x01, 0x80, 0xFF, ','};
  std::memcpy(r.data(), label, 6);
  const Record rec{r.data(), 37, true, 0xC001, "a\"b\n"};
  const std::string json = Write(ctl::WriteJson, rec);
  EXPECT_NE(json.find("\"Label\":\"\\\"\\\\\\u0001\\u0080\\u00FF,\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"format_name\":\"a\\\"b\\n\""), std::string::npos) << json;
  ctl::StringSink index;
  ctl::WriteIndexLine(1, "t", rec, index.sink);
  index.sink.Finish();
  // In CSV the quotes are doubled and the field is enclosed in quotes, while the other bytes pass
  // through raw, even the line feed inside the format name. rfind with position 0 tests only the
  // beginning of the line.
  EXPECT_EQ(index.text.rfind("1,t,37,49153,\"a\"\"b\n\",\"\"\"\\\x01\x80\xFF,\",", 0), 0u) << index.text;
  const std::string svg = Write(ctl::WriteSvg, rec);
  // XML 1.0 does not allow U+0001 even as a character reference, so it is spelled out as \x01. The
  // first of the two backslashes is the label's own, the second begins that spelling.
  EXPECT_NE(svg.find("&quot;\\\\x01&#x80;&#xFF;,"), std::string::npos);
}

// Pieces that straddle the buffer's end, fill it exactly, or are longer
// than the whole buffer come out whole and in order, in hand-ons of at
// most the buffer's size.
TEST(CtlWriters, SinkKeepsEveryByteOfLongPieces) {
  // Collects what the sink hands on and remembers the largest single piece, to be held against the
  // buffer size at the end.
  struct Flushed {
    std::string text;
    std::size_t largest = 0;
  } flushed;
  ctl::Sink sink(
      [](void* c, const char* d, std::size_t n) {
        auto* f = static_cast<Flushed*>(c);
        f->text.append(d, n);
        f->largest = std::max(f->largest, n);
        return true;
      },
      &flushed);
  std::string expected;
  unsigned seed = 1;
  // The buffer holds 65536 bytes. 10 + 65530 runs over its end by 4, the piece of 65536 is exactly
  // as long as the buffer, and 200000 is more than three buffers.
  for (std::size_t size : {std::size_t{10}, std::size_t{65530}, std::size_t{20}, std::size_t{65536},
                           std::size_t{1}, std::size_t{200000}, std::size_t{3}}) {
    std::string piece(size, '\0');
    // Pseudo-random letters make a swapped, repeated or dropped stretch show up, which a run of
    // one letter would hide. The unsigned multiplication wraps by definition.
    for (char& c : piece) c = static_cast<char>('a' + (seed = seed * 1103515245u + 12345u) % 26);
    sink.Put(piece);
    expected += piece;
  }
  EXPECT_TRUE(sink.Finish());
  EXPECT_EQ(flushed.text.size(), expected.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 331100 characters.
  EXPECT_TRUE(flushed.text == expected) << "bytes lost or out of order";
  EXPECT_LE(flushed.largest, std::size_t{65536});
}

TEST(CtlWriters, SvgHasAPointASampleAndTheTrigger) {
  std::vector<std::uint8_t> r(36 + 500, 100);
  const float dT = 1e-3f;
  std::memcpy(&r[12], &dT, 4);
  // smpTrig is stored high byte first, so the bytes 0 and 200 make 200. Both must be set, since
  // the vector is filled with 100, header included.
  r[10] = 0;
  r[11] = 200;  // smpTrig 200
  const std::string svg = Write(ctl::WriteSvg, Record{r.data(), static_cast<std::int32_t>(r.size()), true, 1, "n"});
  const std::size_t at = svg.find("points=\"");
  // The text points=" is 8 characters long, so at + 8 is the first character of the list, which
  // runs up to the closing quote.
  const std::string points = svg.substr(at + 8, svg.find('"', at + 8) - at - 8);
  // A point is written as x,y, so the number of commas is the number of points: one for each of
  // the 500 samples.
  EXPECT_EQ(std::count(points.begin(), points.end(), ',') , 500);
  EXPECT_NE(svg.find("trigger (smpTrig=200)"), std::string::npos);
  EXPECT_NE(svg.find(">time (ms, sample index"), std::string::npos);
  EXPECT_NE(svg.find(">0</text>"), std::string::npos);
  EXPECT_NE(svg.find(">450</text>"), std::string::npos) << "ticks in exact decimals";
}

// A long capture is drawn as min/max per picture column: a 1-sample spike
// and a 1-sample dip survive, and the picture stays small.
TEST(CtlWriters, SvgOfALongCaptureKeepsItsPeaksAndStaysSmall) {
  // Both lengths exceed two points per column of the 880-wide plot, so both have to be reduced.
  // The shorter is only just over: 2000 samples against 1760 points.
  for (std::size_t n : {std::size_t{2000}, std::size_t{1000000}}) {
    std::vector<std::uint8_t> r(36 + n, 100);
    const float dT = 1e-6f;
    std::memcpy(&r[12], &dT, 4);
    // For 2000 samples the spike is at 666 and the dip at 1333. Each is one sample wide, so plain
    // thinning-out could miss them.
    r[36 + n / 3] = 255;
    r[36 + n / 3 * 2 + 1] = 0;
    const std::string svg = Write(ctl::WriteSvg, Record{r.data(), static_cast<std::int32_t>(r.size()), false, 0, ""});
    const std::size_t at = svg.find("points=\"");
    const std::string points = svg.substr(at + 8, svg.find('"', at + 8) - at - 8);
    // The value axis runs downwards in picture units: 255 is at y 50 and 0 at y 410.
    EXPECT_NE(points.find(",50.00"), std::string::npos) << n << ": the spike to 255 is drawn";
    EXPECT_NE(points.find(",410.00"), std::string::npos) << n << ": the dip to 0 is drawn";
    EXPECT_LE(std::count(points.begin(), points.end(), ','), 2 * 880) << n;
    EXPECT_LT(svg.size(), 100000u) << n;
  }
}

// --from-trigger: time 0 at smpTrig, negative times before it; several
// captures overlay as faint traces with the level limits as bands.
TEST(CtlWriters, SvgFromTriggerAndOverlay) {
  std::vector<std::uint8_t> a(36 + 1000, 50), b(36 + 1000, 60);
  // Clears the fill value out of the headers, so that dT and smpTrig are the only fields that are
  // not zero.
  std::fill(a.begin(), a.begin() + 36, 0);
  std::fill(b.begin(), b.begin() + 36, 0);
  const float dT = 1e-3f;
  std::memcpy(&a[12], &dT, 4);
  std::memcpy(&b[12], &dT, 4);
  a[11] = 200;  // smpTrig 200: the capture spans -200 ms to 799 ms
  b[11] = 100;
  b[36 + 500] = 250;  // b's max is outside max=:200
  ctl::SvgOptions options;
  options.fromTrigger = true;
  ctl::StringSink one;
  ctl::WritePlotSvg({ctl::SvgTrace{Record{a.data(), 1036, false, 0, ""}, "2026-01-02 03:04:05 UTC", "a.bin"}},
                    options, one.sink);
  one.sink.Finish();
  EXPECT_NE(one.text.find(">-200</text>"), std::string::npos);
  EXPECT_NE(one.text.find(">0</text>"), std::string::npos);
  EXPECT_NE(one.text.find("Capture '', 2026-01-02 03:04:05 UTC</text>"), std::string::npos);
  EXPECT_NE(one.text.find("(sample index - smpTrig)"), std::string::npos);
  std::vector<ctl::Limit> limits;
  std::string error;
  // A limit is written low:high and either end may be left out. Capture a stays at 50 and passes
  // both limits; b has the minimum 60, which passes, and the maximum 250, which does not.
  ASSERT_TRUE(ctl::ParseLimits("max=:200,min=40:", &limits, &error));
  // The options keep a pointer, so the limits must live until the picture is written.
  options.limits = &limits;
  ctl::StringSink two;
  ctl::WritePlotSvg({ctl::SvgTrace{Record{a.data(), 1036, false, 0, ""}, "", "a.bin"},
                     ctl::SvgTrace{Record{b.data(), 1036, false, 0, ""}, "", "b.bin"}},
                    options, two.sink);
  two.sink.Finish();
  const std::string& svg = two.text;
  std::size_t polylines = 0;
  for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++polylines;
  EXPECT_EQ(polylines, 2u);
  EXPECT_NE(svg.find("class=\"samples outside\" fill=\"none\" stroke=\"#d00\""), std::string::npos);
  EXPECT_NE(svg.find(">max :200</text>"), std::string::npos);
  EXPECT_NE(svg.find(">min 40:</text>"), std::string::npos);
  EXPECT_NE(svg.find("1 of 2 outside the limits"), std::string::npos);
  EXPECT_NE(svg.find(">2 captures overlaid</text>"), std::string::npos);
}

// Many captures overlaid: the picture's size is bounded by its grid of
// cells, not by the number of captures; a 1-sample spike in one capture
// among hundreds stays visible; captures outside the limits are red (the
// first of them drawn, all of them counted).
std::string Overlay(const std::vector<std::vector<std::uint8_t>>& records, const ctl::SvgOptions& options) {
  // The overlay takes the records in two passes: the heads of all of them first, for the
  // constructor, then the samples one record at a time in the same order.
  std::vector<ctl::OverlayHead> heads;
  for (const auto& r : records)
    heads.push_back(ctl::OverlayHead::Of(Record{r.data(), static_cast<std::int32_t>(r.size()), false, 0, ""}, "", "c.bin"));
  ctl::StringSink svg;
  ctl::OverlaySvg overlay(heads, options, svg.sink);
  for (const auto& r : records) overlay.Add(Record{r.data(), static_cast<std::int32_t>(r.size()), false, 0, ""});
  // The overlay is finished before its sink, so that whatever it still writes is in the buffer
  // when the sink hands on the rest.
  overlay.Finish();
  svg.sink.Finish();
  return svg.text;
}

// A square wave of 100 samples at 60, then 100 at 180, with 0 to noise added. Noise above 75 would
// wrap the byte; the largest used here is 70, giving 250. With noise 0 the seed has no effect and
// captures of one length are identical.
std::vector<std::uint8_t> Capture(std::size_t n, std::uint32_t seed, int noise) {
  std::vector<std::uint8_t> r(36 + n, 0);
  const float dT = 1e-6f;
  std::memcpy(&r[12], &dT, 4);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The noise is taken from the top byte of the seed because the low bits of such a generator
    // repeat after a short period.
    r[36 + i] = static_cast<std::uint8_t>((i / 100) % 2 ? 180 : 60) + static_cast<std::uint8_t>((seed >> 24) % (noise + 1));
  }
  return r;
}

TEST(CtlWriters, OverlayOfManyCapturesIsBounded) {
  std::vector<std::vector<std::uint8_t>> records;
  // Lengths run from 300 to 999 samples, and every third capture is noisier, so the traces neither
  // end together nor cover the same cells.
  for (std::uint32_t k = 0; k < 2000; ++k) records.push_back(Capture(300 + k % 700, k, k % 3 ? 20 : 70));
  const std::string many = Overlay(records, ctl::SvgOptions());
  // The 2000 captures hold 1269000 samples, so even two characters a sample would break this
  // bound.
  EXPECT_LT(many.size(), 2000000u);
  EXPECT_EQ(many.find("<polyline"), std::string::npos);
  EXPECT_NE(many.find(">2000 captures overlaid</text>"), std::string::npos);
  EXPECT_EQ(many.compare(many.size() - 7, 7, "</svg>\n"), 0);
  records.resize(200);
  const std::string fewer = Overlay(records, ctl::SvgOptions());
  // Ten times as many captures must give less than twice the text.
  EXPECT_LT(many.size(), 2 * fewer.size()) << "grows with the count: " << fewer.size() << " then " << many.size();
  // The worst case: every cell hit and a different shade from the cells
  // above and below it (rows of cells alternately hit by three flat
  // captures and by one), and as many red traces as are drawn, each long.
  records.clear();
  // Even rows get three captures and odd rows one: 90 * 3 + 90 = 360 in all, the number the
  // caption must show.
  for (int row = 0; row < 180; ++row)
    for (int k = 0; k < (row % 2 ? 1 : 3); ++k) {
      records.push_back(Capture(5000, 0, 0));
      // Rounds row * 256 / 180 up, which gives each of the 180 rows its own value: row 0 gives 0,
      // row 1 gives 2 and row 179 gives 255.
      std::fill(records.back().begin() + 36, records.back().end(), static_cast<std::uint8_t>((row * 256 + 179) / 180));
    }
  std::vector<ctl::Limit> limits;
  std::string error;
  // No 8-bit sample reaches 300, so every capture fails and the red traces reach their maximum of
  // 20.
  ASSERT_TRUE(ctl::ParseLimits("min=300:", &limits, &error));
  ctl::SvgOptions options;
  options.limits = &limits;
  const std::string worst = Overlay(records, options);
  EXPECT_LT(worst.size(), 2100000u);
  EXPECT_NE(worst.find("360 of 360 outside the limits (drawn in red, the first 20)"), std::string::npos);
}

TEST(CtlWriters, OverlayKeepsAOneSampleSpikeAndShowsFailuresInRed) {
  std::vector<std::vector<std::uint8_t>> records;
  for (std::uint32_t k = 0; k < 500; ++k) records.push_back(Capture(1000, k, 0));
  records[321][36 + 550] = 255;  // at 550 of 999 samples
  // 30 more outside max=:200 (with the spike, 31).
  for (std::uint32_t k = 0; k < 30; ++k) records[10 * k + 5][36 + 20] = 230;
  std::vector<ctl::Limit> limits;
  std::string error;
  ASSERT_TRUE(ctl::ParseLimits("max=:200", &limits, &error));
  ctl::SvgOptions options;
  options.limits = &limits;
  const std::string svg = Overlay(records, options);
  // Value 255 is the top row of cells (y 50 to 52), hit by the spike alone.
  const int column = static_cast<int>((880.0 * 550 / 999) / 2);
  // Cells are 2 units wide and the plot begins at x 90. Sample 550 lies 484.48 units in, which is
  // column 242, so the cell begins at 90 + 484 = 574.
  EXPECT_NE(svg.find("M" + std::to_string(90 + 2 * column) + " 50h2v"), std::string::npos);
  // The first and the last match being the same place means there is exactly one.
  EXPECT_EQ(svg.find(" 50h2v"), svg.rfind(" 50h2v")) << "only the spike up there";
  std::size_t red = 0;
  for (std::size_t at = svg.find("class=\"samples outside\" fill=\"none\" stroke=\"#d00\""); at != std::string::npos;
       at = svg.find("class=\"samples outside\"", at + 1))
    ++red;
  EXPECT_EQ(red, 20u);
  EXPECT_NE(svg.find("31 of 500 outside the limits (drawn in red, the first 20)"), std::string::npos)
      << svg.substr(svg.find("class=\"caption\""));
  // A few captures keep a faint polyline each.
  records.resize(3);
  const std::string few = Overlay(records, options);
  std::size_t lines = 0;
  for (std::size_t at = few.find("<polyline"); at != std::string::npos; at = few.find("<polyline", at + 1)) ++lines;
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(few.find("class=\"hits\""), std::string::npos);
}

// Python's json and csv modules read back what was written.
TEST(CtlWriters, PythonReadsThemBack) {
  std::vector<std::vector<std::uint8_t>> records;
  records.emplace_back(fixture::kWorkedExample, fixture::kWorkedExample + 40);
  records.push_back(WithFloats(NAN, -INFINITY));
  records.push_back(WithFloats(1e-45f, -0.0f));
  records.push_back(WithFloats(-0.0f, 3.4028235e38f));
  // Large whole numbers must still be written so that Python reads a float and not an int, which
  // the script asserts.
  records.push_back(WithFloats(16777216.0f, 1e20f));
  // With all header bits set the five floats are NaN, and the label becomes 0x80, a quote and four
  // bytes 0xFF.
  records.push_back(std::vector<std::uint8_t>(36 + 1000, 0xFF));
  records.back()[0] = 0x80;
  records.back()[1] = '"';
  records.push_back(std::vector<std::uint8_t>(36 + 70000, 7));  // a CSV and JSON longer than the sink's buffer
  // Copies five characters without a terminator. The sixth label byte stays 7, so this label has a
  // comma, a space and a control character.
  std::memcpy(records.back().data(), "a,b c", 5);
  const std::string dir = ::testing::TempDir();
  // The script takes the raw .bin file as the truth. Python's json module accepts bare NaN and
  // Infinity by default, so parse_constant is set to refuse them. Floats are compared by their
  // packed bytes, which also catches a lost sign of zero. A CSV has len(raw) - 35 rows: the
  // heading and len(raw) - 36 samples. The index is read as latin-1, which turns each raw label
  // byte into the same character the JSON escape gives.
  std::string script =
      "import csv, json, math, struct, sys\n"
      "def f32(x):\n"
      "    return struct.unpack('<f', struct.pack('<f', float(x)))[0]\n"
      "def strict(word):\n"
      "    raise ValueError('not JSON: ' + word)\n"
      "for n in range(int(sys.argv[1])):\n"
      "    raw = open(sys.argv[2] + '/r%d.bin' % n, 'rb').read()\n"
      "    j = json.load(open(sys.argv[2] + '/r%d.json' % n, encoding='utf-8'), parse_constant=strict)\n"
      "    assert j['size'] == len(raw) and j['samples'] == list(raw[36:]), n\n"
      "    dT = struct.unpack('<f', raw[12:16])[0]\n"
      "    for k, at in (('dT', 12), ('Delay', 16), ('Attenuator', 20), ('AmpRange', 24), ('AmpMid', 28)):\n"
      "        v = j[k]\n"
      "        if isinstance(v, str):\n"
      "            assert math.isnan(float(v)) or math.isinf(float(v)), (n, k, v)\n"
      "            v = float(v)\n"
      "        assert isinstance(v, float), (n, k, v)\n"
      "        same = struct.pack('<f', f32(v)) == raw[at:at + 4]\n"
      "        assert same or math.isnan(v), (n, k, v)\n"
      "    assert j['Label'] == ''.join(chr(b) for b in raw[:6] if b), n\n"
      "    rows = list(csv.reader(open(sys.argv[2] + '/r%d.csv' % n, newline='')))\n"
      "    assert rows[0] == ['index', 'time_s', 'value'] and len(rows) == len(raw) - 35, n\n"
      "    for i, row in enumerate(rows[1:]):\n"
      "        t = float(row[1])\n"
      "        assert int(row[0]) == i and int(row[2]) == raw[36 + i], n\n"
      "        assert t == i * dT or (math.isnan(t) and math.isnan(i * dT)), (n, i, row)\n"
      "    index = list(csv.reader(open(sys.argv[2] + '/r%d.index.csv' % n, newline='', encoding='latin-1')))\n"
      "    assert len(index) == 2 and len(index[0]) == len(index[1]), (n, index)\n"
      "    assert index[1][4] == 'VARNIK, Capture' and index[1][5] == j['Label'], (n, index)\n"
      "print('ok')\n";
  for (std::size_t n = 0; n < records.size(); ++n) {
    // The comma in the format name forces the index line to quote it; unquoted, it would shift
    // every later column.
    const Record r{records[n].data(), static_cast<std::int32_t>(records[n].size()), true, 0xC000,
                   "VARNIK, Capture"};
    const std::string base = dir + "/r" + std::to_string(n);
    // These streams are temporaries, closed at the end of their statement, so the files are
    // complete before Python opens them.
    std::ofstream(base + ".bin", std::ios::binary).write(reinterpret_cast<const char*>(r.bytes), r.size);
    std::ofstream(base + ".json", std::ios::binary) << Write(ctl::WriteJson, r);
    std::ofstream(base + ".csv", std::ios::binary) << Write(ctl::WriteCsv, r);
    ctl::StringSink index;
    ctl::WriteIndexHeader(index.sink);
    ctl::WriteIndexLine(1, "t", r, index.sink);
    index.sink.Finish();
    std::ofstream(base + ".index.csv", std::ios::binary) << index.text;
  }
  std::ofstream(dir + "/check.py") << script;
  // 2>&1 brings Python's traceback into the pipe, where it becomes the failure message below.
  const std::string cmd = "python3 " + dir + "/check.py " + std::to_string(records.size()) + " " + dir + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char out[4096] = "";
  // One byte is held back for the terminating zero.
  const std::size_t n = std::fread(out, 1, sizeof out - 1, p);
  out[n] = '\0';
  // A failed assertion in the script ends Python with a non-zero status; the text ok alone shows
  // that the script ran to its end.
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_STREQ(out, "ok\n");
}

TEST(CtlCommandLine, OptionsAndValues) {
  // The flag tells whether the option takes a value, either as the next word or after an equals
  // sign.
  const ctl::OptionSpec specs[] = {{"--as", true}, {"--keep", false}};
  struct Case {
    std::vector<const char*> words;
    bool ok;
    std::string as;
    std::size_t positional;
    const char* named;  // what the error message must show of the refused input
  };
  // A bare -- ends the options, so the --as after it is positional. The refusals are a missing
  // value, a value given to an option that takes none, a repeated option and an unknown one.
  const Case cases[] = {
      {{"f.bin", "--as", "csv"}, true, "csv", 1, ""},
      {{"--as=json", "--keep"}, true, "json", 0, ""},
      {{"--", "--as"}, true, "", 1, ""},
      {{"--as"}, false, "", 0, "--as"},
      {{"--keep=1"}, false, "", 0, "'1'"},
      {{"--keep", "--keep"}, false, "", 0, "--keep"},
      {{"--bogus"}, false, "", 0, "'--bogus'"},
  };
  for (const Case& c : cases) {
    ctl::ParsedArgs args;
    std::string error;
    // The words begin with the first argument, with no program name ahead of them.
    const bool ok = ctl::ParseArgs(static_cast<int>(c.words.size()), c.words.data(), specs, 2, &args, &error);
    EXPECT_EQ(ok, c.ok) << c.words[0] << " " << error;
    // For the accepted cases the text looked for is empty, which is found in any string, so this
    // checks only the refusals.
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    if (!ok) continue;
    EXPECT_EQ(args.Value("--as") ? *args.Value("--as") : "", c.as);
    EXPECT_EQ(args.positional.size(), c.positional);
  }
  std::uint32_t ms = 0;
  EXPECT_TRUE(ctl::ParseSeconds("0.5", &ms) && ms == 500);
  // One day is the upper limit: 86400 seconds is accepted as 86400000 ms, and one millisecond more
  // is refused below.
  EXPECT_TRUE(ctl::ParseSeconds("86400", &ms) && ms == 86400000);
  for (const char* bad : {"", ".", "-1", "1e3", "86400.001", "1.2.3"}) EXPECT_FALSE(ctl::ParseSeconds(bad, &ms)) << bad;
  std::int32_t count = 0;
  EXPECT_TRUE(ctl::ParseCount("50", &count) && count == 50);
  // 2147483648 is one more than a 32-bit signed count can hold.
  for (const char* bad : {"0", "-3", "2147483648", "5x"}) EXPECT_FALSE(ctl::ParseCount(bad, &count)) << bad;
  unsigned forms = 0;
  std::string error;
  EXPECT_TRUE(ctl::ParseForms("bin,svg", &forms, &error) && forms == (ctl::kFormBin | ctl::kFormSvg));
  for (const char* bad : {"", "bin,", "pdf", "csv,csv"}) EXPECT_FALSE(ctl::ParseForms(bad, &forms, &error)) << bad;
  // Looks at the error left by the last entry of the loop, the repeated csv, so that entry must
  // stay last.
  EXPECT_NE(error.find("'csv'"), std::string::npos) << error;
  EXPECT_TRUE(ctl::ParseForms("bin", &forms, &error));
  EXPECT_FALSE(ctl::ParseForms("bin,pdf", &forms, &error));
  EXPECT_NE(error.find("'pdf'"), std::string::npos) << error;
  EXPECT_EQ(ctl::Quoted("a\r\nb"), "'a\\x0D\\x0Ab'");
  EXPECT_EQ(ctl::WordCountError({"a", "b"}, "FILE"), "'b' is one word too many: takes one FILE");
  EXPECT_EQ(ctl::WordCountError({}, "DIR"), "needs one DIR");
}

// Only the words after the program's name are checked against the code
// page: the folder scopectl lies in may have any name.
TEST(CtlCmdline, AfterProgramName) {
  // A quoted name ends at its closing quote, even with no blank after it, and an unquoted one at
  // the first blank. Blanks before the next word are dropped, while that word's own quotes stay.
  // An unclosed quote takes the whole line as the name.
  const struct {
    const wchar_t* line;
    const wchar_t* rest;
  } cases[] = {
      {L"scopectl.exe save x.bin", L"save x.bin"},
      {L"\"C:\\\u0438\u043c\u044f dir\\scopectl.exe\"  \tsave \"\u0441.bin\"", L"save \"\u0441.bin\""},
      {L"\"C:\\a b\\scopectl.exe\"save", L"save"},
      {L"C:\\\u0438\\scopectl.exe", L""},
      {L"\"unclosed name", L""},
      {L"", L""},
  };
  // Wrapped in a wstring so that the characters are compared and not the pointers.
  for (const auto& c : cases) EXPECT_EQ(std::wstring(ctl::AfterProgramName(c.line)), c.rest);
}

TEST(CtlNames, NumberingAndStamps) {
  EXPECT_EQ(ctl::CaptureFileName(42, "bin"), "capture-000042.bin");
  // Six digits are the least width, not the most, so longer numbers are not cut.
  EXPECT_EQ(ctl::CaptureFileName(1234567, "csv"), "capture-1234567.csv");
  EXPECT_EQ(ctl::CaptureNumberOf("capture-000042.bin"), 42u);
  // Reading a number back ignores letter case and needs no padding. 0 means that the name is not a
  // capture's, as for the names below.
  EXPECT_EQ(ctl::CaptureNumberOf("CAPTURE-7.json"), 7u);
  for (const char* other : {"capture-.bin", "capture-12", "capture-x1.bin", "index.csv", "~capture-000001.bin.9-1.tmp"})
    EXPECT_EQ(ctl::CaptureNumberOf(other), 0u) << other;
  EXPECT_EQ(ctl::UtcText(2024, 5, 1, 2, 3, 4, 56), "2024-05-01T02:03:04.056Z");
}

// --help and the guide show the same table of exit codes.
TEST(CtlHelp, TheGuideShowsTheExitCodes) {
  std::ifstream guide(std::string(SCOPE_SOURCE_DIR) + "/docs/guide.txt");
  // If the guide cannot be opened the text is empty, and the lines of the table are reported as
  // lacking.
  const std::string text((std::istreambuf_iterator<char>(guide)), std::istreambuf_iterator<char>());
  std::string table = ctl::ExitCodeTable();
  std::size_t start = 0;
  while (start < table.size()) {
    // The table's last line must end with a newline too: start = end + 1 steps past it, and the
    // loop stops when that reaches the table's size.
    const std::size_t end = table.find('\n', start);
    const std::string line = table.substr(start, end - start);
    EXPECT_NE(text.find(line), std::string::npos) << "guide lacks: " << line;
    start = end + 1;
  }
  // The help must hold the table in one piece, while the guide is searched line by line and may
  // set other text between the lines.
  EXPECT_NE(std::string(ctl::HelpText()).find(table), std::string::npos);
}

}  // namespace
