// The one JSON string writer and CSV quoter, and that every JSON output
// uses the writer alike.
#include <gtest/gtest.h>

#include <string>

#include "ctl/output/figures.h"
#include "ctl/output/quoting.h"
#include "ctl/watch/events.h"
#include "tests/fixtures/worked_example.h"

namespace {

TEST(CtlQuoting, StringsAreAsciiAndUtf8IsReadOnlyWhenValid) {
  struct Case {
    std::string in, json;
  } cases[] = {
      {"plain \"q\" \\", "\"plain \\\"q\\\" \\\\\""},
      {"a\n\r\tb", "\"a\\n\\r\\tb\""},
      {std::string("\x00\x1F\x7F", 3), "\"\\u0000\\u001F\\u007F\""},
      {"a\xC3\xA9", "\"a\\u00E9\""},
      {"\xE2\x82\xAC", "\"\\u20AC\""},
      {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},  // past U+FFFF: a surrogate pair
      {"\xF4\x8F\xBF\xBF", "\"\\uDBFF\\uDFFF\""},  // U+10FFFF, the last
      {"\xC0\xAF", "\"\\uFFFD\\uFFFD\""},          // overlong "/"
      {"\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""},  // a surrogate
      {"\xE2\x82", "\"\\uFFFD\\uFFFD\""},          // cut short
      {"\xF4\x90\x80\x80", "\"\\uFFFD\\uFFFD\\uFFFD\\uFFFD\""},  // above U+10FFFF
      {"\xE9", "\"\\uFFFD\""},                     // Latin-1 is not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(ctl::JsonString(c.in), c.json) << c.in;
  EXPECT_EQ(ctl::Latin1ToUtf8(std::string("a\x00\x7F\x80\xB5\xFF", 6)),
            std::string("a\x00\x7F\xC2\x80\xC2\xB5\xC3\xBF", 9));
}

TEST(CtlQuoting, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string in, csv;
  } cases[] = {
      {"", ""}, {"mV", "mV"}, {"a b", "a b"}, {"\xB5V", "\xB5V"},
      {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"a\nb", "\"a\nb\""}, {"a\rb", "\"a\rb\""},
      {" V", "\" V\""}, {"V ", "\"V \""},  // blanks at either end survive a reader that trims
  };
  for (const Case& c : cases) EXPECT_EQ(ctl::CsvField(c.in), c.csv) << c.in;
}

// A unit the user typed reaches the start event (its options) and every
// capture event (its figures) as the same JSON; the record's Latin-1
// texts say the same letter the same way.
TEST(CtlQuoting, TheStartEventAndTheCaptureEventsEncodeATextAlike) {
  const std::string micro = "\xC2\xB5V";  // "µV" as the command line gave it, made UTF-8
  const ctl::EventSource source{"s", "r"};
  const std::string start = ctl::EventLine("start", "t", source).Text("unit", micro).Finish();
  ctl::Scale scale;
  scale.on = true;
  scale.unit = "\xB5V";
  scale.unitUtf8 = micro;
  const std::uint8_t flat[4] = {1, 1, 1, 1};
  const std::string figures = ctl::FiguresJsonObject(ctl::ComputeFigures(flat, 4, 1e-3f), scale, ctl::Verdict());
  const std::string capture = ctl::EventLine("capture", "t", source).Raw("figures", figures).Finish();
  const ctl::Record record{fixture::kWorkedExample, sizeof fixture::kWorkedExample, true, 49195, "\xB5V"};
  const std::string label = ctl::EventLine("capture", "t", source).RecordFields(record).Finish();
  const std::string same = "\"\\u00B5V\"";
  EXPECT_NE(start.find("\"unit\":" + same), std::string::npos) << start;
  EXPECT_NE(capture.find("\"unit\":" + same), std::string::npos) << capture;
  EXPECT_NE(label.find("\"format_name\":" + same), std::string::npos) << label;
}

}  // namespace
