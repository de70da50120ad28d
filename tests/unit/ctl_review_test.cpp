// stats and report: the statistics against tables of captures whose
// answers are known, what they read of an index and an event log, the
// times they take, and the report's bounds (size, nothing fetched).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ctl/review/html.h"
#include "ctl/review/reading.h"
#include "ctl/review/stats.h"

namespace {

using ctl::CaptureFacts;
using ctl::CaptureRef;

// A capture of constant level v (min = max = mean = v), or with the
// figures given.
CaptureFacts Facts(std::uint32_t seq, double level, const std::string& dT = "1e-06") {
  CaptureFacts f;
  f.sequence = seq;
  f.utc = "2027-01-04T10:00:" + std::string(seq < 10 ? "0" : "") + std::to_string(seq) + ".000Z";
  f.settings = {dT, "1000", "1", "5", "0", "0", "0"};
  f.hasFigures = true;
  for (auto& x : f.figures.f) x = {false, 0};
  f.figures.f[ctl::kMin] = {true, level};
  f.figures.f[ctl::kMax] = {true, level};
  f.figures.f[ctl::kMean] = {true, level};
  return f;
}

CaptureRef Ref(std::uint32_t seq) { return CaptureRef{"capture-" + std::to_string(seq) + ".bin", seq, 0, ""}; }

TEST(ReviewStats, KnownAnswersOfSmallRuns) {
  struct Case {
    const char* name;
    std::vector<double> levels;
    double mean, min, max, sd;  // sd < 0: not defined
    std::uint32_t minAt, maxAt;
  } cases[] = {
      {"constant", {5, 5, 5, 5}, 5, 5, 5, 0, 1, 1},
      {"ramp", {1, 2, 3, 4, 5}, 3, 1, 5, std::sqrt(2.5), 1, 5},
      {"one outlier", {10, 10, 90, 10}, 30, 10, 90, 40, 1, 3},
      {"one capture", {7}, 7, 7, 7, -1, 1, 1},
      {"large offset", {1e9 + 1, 1e9 + 2, 1e9 + 3}, 1e9 + 2, 1e9 + 1, 1e9 + 3, 1, 1, 3},
  };
  for (const Case& c : cases) {
    ctl::Statistics s(ctl::Scale(), {});
    for (std::size_t i = 0; i < c.levels.size(); ++i)
      s.AddCapture(Facts(static_cast<std::uint32_t>(i + 1), c.levels[i]), Ref(static_cast<std::uint32_t>(i + 1)));
    ASSERT_EQ(s.groups().size(), 1u) << c.name;
    const ctl::FigureStats& f = s.groups()[0].figures[ctl::kMean];
    EXPECT_EQ(f.n, c.levels.size()) << c.name;
    EXPECT_NEAR(f.mean, c.mean, 1e-9 * std::fabs(c.mean)) << c.name;
    EXPECT_EQ(f.min, c.min) << c.name;
    EXPECT_EQ(f.max, c.max) << c.name;
    EXPECT_EQ(f.HasSd(), c.sd >= 0) << c.name;
    if (c.sd >= 0) EXPECT_NEAR(f.Sd(), c.sd, 1e-9) << c.name;
    EXPECT_EQ(f.minAt.sequence, c.minAt) << c.name;
    EXPECT_EQ(f.maxAt.sequence, c.maxAt) << c.name;
    // Figures a capture does not define are counted nowhere.
    EXPECT_EQ(s.groups()[0].figures[ctl::kFrequencyHz].n, 0u) << c.name;
  }
}

TEST(ReviewStats, SettingsAreNeverMixedAndLimitsJudgeNow) {
  std::vector<ctl::Limit> limits;
  std::string error;
  ASSERT_TRUE(ctl::ParseLimits("max=:50", &limits, &error)) << error;
  ctl::Statistics s(ctl::Scale(), limits);
  s.AddCapture(Facts(1, 10), Ref(1));
  s.AddCapture(Facts(2, 100, "2e-06"), Ref(2));  // another timebase: a group of its own
  s.AddCapture(Facts(3, 30), Ref(3));
  ASSERT_EQ(s.groups().size(), 2u);
  EXPECT_EQ(s.groups()[0].captures, 2u);
  EXPECT_EQ(s.groups()[0].figures[ctl::kMax].max, 30);
  EXPECT_EQ(s.groups()[1].figures[ctl::kMax].max, 100);
  EXPECT_EQ(s.passed(), 2u);
  EXPECT_EQ(s.failed(), 1u);
  EXPECT_EQ(s.groups()[1].failed, 1u);
  EXPECT_EQ(s.first(), "2027-01-04T10:00:01.000Z");
  // A figure that is no number fails its limits as one not defined would.
  ctl::Statistics judged(ctl::Scale(), limits);
  CaptureFacts nan = Facts(4, 10);
  nan.figures.f[ctl::kMax] = {true, std::nan("")};
  EXPECT_FALSE(judged.AddCapture(nan, Ref(4)).pass);
  EXPECT_EQ(s.last(), "2027-01-04T10:00:03.000Z");

  // A scale: the statistics of the values shown.
  ctl::Scale scale;
  ASSERT_TRUE(ctl::ParseScale("-2,1", &scale, &error)) << error;
  ctl::Statistics scaled(scale, {});
  scaled.AddCapture(Facts(1, 10), Ref(1));
  scaled.AddCapture(Facts(2, 20), Ref(2));
  const ctl::FigureStats& mx = scaled.groups()[0].figures[ctl::kMax];
  EXPECT_EQ(mx.min, -39);  // -2 x 20 + 1: a negative scale swaps min and max
  EXPECT_EQ(mx.minAt.sequence, 2u);

  // The JSON names what it holds with the keys given.
  ctl::StringSink json;
  ctl::WriteStatsJson(s, {"D"}, json.sink);
  json.sink.Finish();
  for (const char* key : {"\"n\":", "\"mean\":", "\"min\":", "\"max\":", "\"sd\":", "\"min_capture\":{\"file\":",
                          "\"max_capture\":", "\"settings\":{\"dT\":1e-06", "\"passed\":2",
                          "\"missed\":null", "\"failed\":1"})
    EXPECT_NE(json.text.find(key), std::string::npos) << key;
}

// A setting is written as a JSON number only where its text is one as
// JSON writes it; any other text, a number to the eye or not, is a string.
TEST(ReviewStats, SettingsInJsonAreNumbersOnlyWhereJsonReadsThem) {
  struct Case {
    const char *text, *json;
  } cases[] = {
      {"1e-06", "1e-06"},   {"0", "0"},           {"-2.5E+3", "-2.5E+3"}, {"-.5", "\"-.5\""},
      {".5", "\".5\""},     {"1.", "\"1.\""},     {"01", "\"01\""},       {"-", "\"-\""},
      {"1e", "\"1e\""},     {"1.e5", "\"1.e5\""}, {"1e400", "\"1e400\""}, {"+1", "\"+1\""},
      {"1-2", "\"1-2\""},   {"", "\"\""},
  };
  for (const Case& c : cases) {
    ctl::Statistics s(ctl::Scale(), {});
    CaptureFacts f = Facts(1, 10);
    f.settings[0] = c.text;
    s.AddCapture(f, Ref(1));
    ctl::StringSink json;
    ctl::WriteStatsJson(s, {"D"}, json.sink);
    json.sink.Finish();
    EXPECT_NE(json.text.find(std::string("\"dT\":") + c.json + ","), std::string::npos) << c.text;
  }
}

TEST(ReviewReading, IndexRowsAndEventLines) {
  EXPECT_EQ(ctl::SplitCsvRow("1,\"a,\"\"b\"\"\",,x\r\n"), (std::vector<std::string>{"1", "a,\"b\"", "", "x"}));
  const std::string header =
      "sequence,time_utc,size,format,format_name,Label,AtrLen,smpGrid,smpLen,smpTrig,dT,Delay,Attenuator,AmpRange,"
      "AmpMid,DigMode,ChanMode,samples,min,max,pp,mean,rms,ac_rms,frequency_hz,period_s,duty,rise_s,fall_s,verdict,"
      "failing\r\n";
  const ctl::IndexColumns c = ctl::ReadIndexHeader(header);
  ASSERT_TRUE(c.Usable());
  ASSERT_TRUE(c.HasFigures());
  CaptureFacts f;
  ASSERT_TRUE(ctl::ReadIndexRow(
      ctl::SplitCsvRow("7,2027-01-04T10:00:00.000Z,1036,49320,\"VARNIK, Capture\",CH1,0,8,1000,0,1e-06,0,1,5,0,0,0,"
                       "1000,1,2,1,1.5,1.6,0.5,,,,,,pass,\r\n"),
      c, &f));
  EXPECT_EQ(f.sequence, 7u);
  EXPECT_EQ(f.settings[0], "1e-06");
  EXPECT_TRUE(f.hasFigures);
  EXPECT_EQ(f.figures.f[ctl::kMean].value, 1.5);
  EXPECT_FALSE(f.figures.f[ctl::kFrequencyHz].defined);
  EXPECT_EQ(f.settings[7], "");  // an index of an earlier scopectl: no trigger settings known
  EXPECT_EQ(f.settings[8], "");
  // With the trigger columns: they are settings like the record's own, so
  // captures at another level are another group.
  const ctl::IndexColumns trig = ctl::ReadIndexHeader(
      header.substr(0, header.find(",samples")) + ",trigger_front,trigger_level,trigger_level_source,trigger_level_age_s\r\n");
  ctl::Statistics byLevel(ctl::Scale(), {});
  for (const char* row : {"1,2027-01-04T10:00:00.000Z,1036,,,CH1,0,8,1000,0,1e-06,0,1,5,0,0,0,/,100,set,3",
                          "2,2027-01-04T10:00:01.000Z,1036,,,CH1,0,8,1000,0,1e-06,0,1,5,0,0,0,/,200,set,1",
                          "3,2027-01-04T10:00:02.000Z,1036,,,CH1,0,8,1000,0,1e-06,0,1,5,0,0,0,/,100,set,9"}) {
    ASSERT_TRUE(ctl::ReadIndexRow(ctl::SplitCsvRow(row), trig, &f)) << row;
    byLevel.AddCapture(f, Ref(f.sequence));
  }
  // An editor that leaves off empty cells at a row's end: still a row.
  ASSERT_TRUE(ctl::ReadIndexRow(ctl::SplitCsvRow("4,2027-01-04T10:00:03.000Z,1036,,,CH1,0,8,1000,0,1e-06,0,1,5,0,0,0"), trig, &f));
  EXPECT_EQ(f.settings[8], "");
  // A Label holding a line break goes on on the next line.
  EXPECT_TRUE(ctl::CsvRowOpen("5,t,1036,,,\"two\r\n"));
  EXPECT_FALSE(ctl::CsvRowOpen("5,t,1036,,,\"two\r\nlines\"\"\",0\r\n"));
  ASSERT_EQ(byLevel.groups().size(), 2u);
  EXPECT_EQ(byLevel.groups()[0].captures, 2u);
  const std::string name = ctl::SettingsText(byLevel.groups()[1].settings);
  EXPECT_EQ(name.substr(name.find("ChanMode")), "ChanMode=0, trigger_front=/, trigger_level=200");
  // Rows that are no capture of watch's.
  for (const char* row : {"", "x,2027", "0,t,1,,,,,,,,,,,,,,", "7,t,1,2"})
    EXPECT_FALSE(ctl::ReadIndexRow(ctl::SplitCsvRow(row), c, &f)) << row;
  // A run with --mask: its hits are read with the figures.
  const ctl::IndexColumns masked = ctl::ReadIndexHeader(
      header.substr(0, header.find(",verdict")) + ",mask_hits,mask_first_hit,mask_first_hit_s,verdict,failing\r\n");
  ASSERT_TRUE(ctl::ReadIndexRow(
      ctl::SplitCsvRow("8,2027-01-04T10:00:00.000Z,1036,,,CH1,0,8,1000,0,1e-06,0,1,5,0,0,0,1000,1,2,1,1.5,1.6,0.5,,,,,,"
                       "3,520,5e-4,fail,mask\r\n"),
      masked, &f));
  EXPECT_TRUE(f.masked);
  EXPECT_EQ(f.maskHits, 3);
  ctl::Statistics withMask(ctl::Scale(), {});
  withMask.AddCapture(f, Ref(8));
  EXPECT_EQ(withMask.maskFailed(), 1u);
  EXPECT_EQ(withMask.maskHits(), 3u);
  // An index without the figure columns: its captures' figures are to be read.
  const ctl::IndexColumns bare = ctl::ReadIndexHeader(header.substr(0, header.find(",samples")) + "\r\n");
  EXPECT_TRUE(bare.Usable());
  EXPECT_FALSE(bare.HasFigures());

  ctl::EventFacts e;
  ASSERT_TRUE(ctl::ReadEventLine("{\"schema\":1,\"event\":\"start\",\"time_utc\":\"T\",\"station\":\"PC\\u00e9\","
                                 "\"run\":\"R\",\"options\":{\"as\":[\"bin\",\"csv\"],\"x\":{\"y\":\"}\"}},"
                                 "\"version\":\"1.4\"}\n",
                                 &e));
  EXPECT_EQ(e.event, "start");
  EXPECT_EQ(e.station, "PC\xC3\xA9");
  EXPECT_EQ(e.options, "{\"as\":[\"bin\",\"csv\"],\"x\":{\"y\":\"}\"}}");
  EXPECT_EQ(e.version, "1.4");
  ASSERT_TRUE(ctl::ReadEventLine("{\"event\":\"missed\",\"count\":3,\"after_sequence\":null}", &e));
  EXPECT_EQ(e.count, 3u);
  for (const char* bad : {"", "{", "{\"event\":", "[1]", "{\"count\":2}", "{\"event\":\"x\",}", "{\"event\":\"a\\q\"}"})
    EXPECT_FALSE(ctl::ReadEventLine(bad, &e)) << bad;
}

TEST(ReviewReading, Times) {
  double t = 0;
  ASSERT_TRUE(ctl::UtcSeconds("1970-01-01T00:00:01.500Z", &t));
  EXPECT_EQ(t, 1.5);
  ASSERT_TRUE(ctl::UtcSeconds("2027-01-04T10:00:00.000Z", &t));
  EXPECT_EQ(t, 1799056800.0);
  EXPECT_FALSE(ctl::UtcSeconds("2027-13-04T10:00:00.000Z", &t));
  struct Case {
    const char* text;
    bool until, ok;
    const char* stamp;
  } cases[] = {
      {"2027-01-04", false, true, "2027-01-04T00:00:00.000Z"},
      {"2027-01-04", true, true, "2027-01-04T23:59:59.999Z"},
      {"2027-01-04T10:30", true, true, "2027-01-04T10:30:59.999Z"},
      {"2027-01-04 10:30:15", false, true, "2027-01-04T10:30:15.000Z"},
      {"2027-01-04T10:30:15.250Z", true, true, "2027-01-04T10:30:15.250Z"},
      {"2027-1-4", false, false, ""},
      {"2027-01-04T10", false, false, ""},
      {"2027-01-04T25:00", false, false, ""},
      {"yesterday", false, false, ""},
      {"2027-02-30", false, false, ""},  // no such day
      {"2027-02-29", false, false, ""},
      {"2028-02-29", true, true, "2028-02-29T23:59:59.999Z"},
      {"2027-01-04T10:30:60", false, false, ""},
  };
  for (const Case& c : cases) {
    std::string stamp;
    EXPECT_EQ(ctl::ParseTimeBound(c.text, c.until, &stamp), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(stamp, c.stamp) << c.text;
  }
}

TEST(ReviewReport, LinksAndText) {
  struct Case {
    const char *from, *to, *href;
  } cases[] = {
      {"C:\\lab", "C:\\lab", ""},
      {"C:\\lab", "c:\\LAB\\run 1", "run%201/"},
      {"C:\\lab\\reports", "C:\\lab\\run1", "../run1/"},
      {"C:\\lab", "D:\\data\\run1", "file:///D:/data/run1/"},
      {"C:\\lab", "\\\\server\\share\\run1", "file://server/share/run1/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ctl::FolderHref(c.from, c.to), c.href) << c.to;
  EXPECT_EQ(ctl::HtmlText("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
}

// A figure beyond a float's range is no point of the pictures (it would
// make their scale infinite), and the report is still drawn.
TEST(ReviewReport, FigureBeyondAFloatIsNoPoint) {
  ctl::Statistics s(ctl::Scale(), {});
  ctl::ReportData d;
  for (std::uint32_t i = 1; i <= 3; ++i) {
    ctl::Figures shown;
    const CaptureRef ref = Ref(i);
    d.Capture(ref, shown, s.AddCapture(Facts(i, i == 2 ? 1e300 : 10.0 * i), ref, &shown), false);
  }
  ASSERT_EQ(d.points().size(), 3u);
  EXPECT_EQ(d.points()[1].defined & (1u << ctl::kMax), 0u);
  EXPECT_NE(d.points()[2].defined & (1u << ctl::kMax), 0u);
  ctl::ReportInput in;
  in.folders = {"D"};
  in.links = {""};
  ctl::StringSink html;
  ctl::WriteReportHtml(s, d, in, std::string(), html.sink);
  html.sink.Finish();
  EXPECT_EQ(html.text.find("nan"), std::string::npos);
  EXPECT_EQ(html.text.find("inf"), std::string::npos);
}

// A report of 100 000 captures (every tenth failing, events throughout)
// stays within 5 MB beside the largest overlay plot draws, and asks for
// nothing outside itself.
TEST(ReviewReport, StaysSmallAndSelfContained) {
  std::vector<ctl::Limit> limits;
  std::string error;
  ASSERT_TRUE(ctl::ParseLimits("max=:200", &limits, &error));
  ctl::Statistics s(ctl::Scale(), limits);
  ctl::ReportData d;
  for (std::uint32_t i = 1; i <= 100000; ++i) {
    CaptureFacts f = Facts(i, i % 10 == 0 ? 250 : 100 + i % 7);
    f.utc = "2027-01-04T" + std::string(i / 3600 % 24 < 10 ? "0" : "") + std::to_string(i / 3600 % 24) + ":" +
            (i / 60 % 60 < 10 ? "0" : "") + std::to_string(i / 60 % 60) + ":" + (i % 60 < 10 ? "0" : "") +
            std::to_string(i % 60) + ".000Z";
    ctl::Figures shown;
    const CaptureRef ref{"capture-" + std::to_string(i) + ".bin", i, 0, f.utc};
    const ctl::Verdict v = s.AddCapture(f, ref, &shown);
    d.Capture(ref, shown, v, false);
    if (i % 100 == 0) {
      ctl::EventFacts e;
      e.event = i % 200 == 0 ? "missed" : "application";
      e.what = i % 400 == 100 ? "gone" : "back";
      e.count = 1;
      e.time = f.utc;
      s.AddEvent(e);
      d.AddEvent(e, 0, 1);
    }
  }
  for (auto& f : d.failing()) f.picture = std::string(6000, ' ');  // a small picture's size
  ctl::ReportInput in;
  in.limits = limits;
  in.folders = {"D:\\lab\\run1"};
  in.links = {""};
  const std::string overlay = "<svg xmlns=\"http://www.w3.org/2000/svg\">" + std::string(2000000, ' ') + "</svg>";
  ctl::StringSink html;
  ctl::WriteReportHtml(s, d, in, overlay, html.sink);
  html.sink.Finish();
  EXPECT_LT(html.text.size(), 5u * 1024 * 1024);
  EXPECT_EQ(d.failing().size(), ctl::ReportData::kFailingDrawn);
  EXPECT_NE(html.text.find("and 9950 more failing captures"), std::string::npos);
  EXPECT_EQ(html.text.find("<script"), std::string::npos);
  for (const char* outside : {"src=", "url(", "@import", "href=\"http", "href=\"//"})
    EXPECT_EQ(html.text.find(outside), std::string::npos) << outside;
  EXPECT_NE(html.text.find("<td class=\"num fail\" id=\"failed\">10000</td>"), std::string::npos);
}

}  // namespace
