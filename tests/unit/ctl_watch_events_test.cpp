// watch's pure pieces: the event lines (read back by a strict JSON parser),
// the budget arithmetic, the folders to create, and the application's
// presence by the search of status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ctl/cmdline.h"
#include "ctl/trigger/trigger.h"
#include "ctl/watch/budget.h"
#include "ctl/watch/events.h"
#include "ctl/watch/runopts.h"
#include "sim_windows.h"
#include "tests/fixtures/worked_example.h"

namespace {

using ctl::BudgetLimit;
using ctl::BudgetLimits;
using ctl::FolderCapture;

const ctl::EventSource kSource{"BENCH-3", "20240102T030405006Z-1F40"};

// Python reads every line with a JSON parser that refuses NaN and Infinity
// as numbers, and the bytes as strict UTF-8; it prints each object back
// with sorted keys (ASCII only), one a line.
std::string StrictlyParsed(const std::string& lines) {
  const std::string dir = ::testing::TempDir();
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // Python opens the file. Binary mode keeps the line ends as the code under test wrote them.
  std::ofstream(dir + "/events.ndjson", std::ios::binary) << lines;
  std::ofstream(dir + "/strict.py") <<
      "import json, sys\n"
      "def refuse(name):\n"
      "    raise ValueError('not strict JSON: ' + name)\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "assert data.endswith(b'\\n'), 'no line end at the end'\n"
      "for line in data.decode('utf-8').split('\\n')[:-1]:\n"
      "    obj = json.loads(line, parse_constant=refuse)\n"
      "    assert isinstance(obj, dict)\n"
      "    print(json.dumps(obj, sort_keys=True, ensure_ascii=True, separators=(',', ':')))\n";
  // Standard error is joined to standard output, so a Python traceback lands in the returned text
  // and shows up in the failure message of the test.
  const std::string cmd =
      "python3 " + dir + "/strict.py " + dir + "/events.ndjson 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "popen failed";
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // A refused constant, bad UTF-8 or a missing last line end makes the script exit with a non-zero
  // status; the output read so far is then marked with FAILED.
  if (pclose(p) != 0) out = "FAILED: " + out;
  return out;
}

TEST(CtlWatchEvents, LinesAreStrictJsonWithTheCommonFieldsFirst) {
  std::vector<std::uint8_t> odd(fixture::kWorkedExample, fixture::kWorkedExample + 40);
  const float nan = NAN, inf = -INFINITY;
  std::memcpy(&odd[12], &nan, 4);
  std::memcpy(&odd[16], &inf, 4);
  odd[0] = 0xE9;  // a Latin-1 byte in the Label
  odd[1] = '"';
  const ctl::Record record{odd.data(), 40, true, 0xC1F3, "fmt\x01"};

  const ctl::EventSource source{"Stand \xD0\x96 \xFF", "r\"1"};  // UTF-8 letter, one bad byte
  std::string lines =
      ctl::EventLine("start", "2024-01-02T03:04:05.006Z", source)
          .Text("folder", "D:\\lab\\run 1\tx")
          .Raw("options", "{\"count\":null,\"ndjson\":true}")
          .Text("version", "1.4.0")
          .Finish();
  lines += ctl::EventLine("capture", "2024-01-02T03:04:05.106Z", source)
               .Unsigned("sequence", 4294967294u)
               .TextList("files", {"capture-000001.bin", "capture-000001.csv"})
               .Unsigned("bytes", 1234)
               .RecordFields(record)
               .Finish();
  lines += ctl::EventLine("end", "2024-01-02T03:04:06.000Z", source)
               .Int("stored", 1)
               .Int("missed", 0)
               .Text("reason", "idle")
               .Int("exit_code", 7)
               .Null("since_utc")
               .Bool("flag", false)
               .Finish();
  // One line per event, each whole.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
  EXPECT_EQ(lines.find("{\"schema\":1,\"event\":\"start\",\"time_utc\":\"2024-01-02T03:04:05.006Z\","
                          "\"station\":\"Stand \\u0416 \\uFFFD\",\"run\":\"r\\\"1\",\"folder\":\"D"),
            0u)
      << lines;
  EXPECT_NE(lines.find("\"dT\":\"NaN\",\"Delay\":\"-Infinity\""), std::string::npos) << lines;

  const std::string parsed = StrictlyParsed(lines);
  EXPECT_NE(parsed.find("\"Label\":\"\\u00e9\\\"VE1\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\"format_name\":\"fmt\\u0001\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\"station\":\"Stand \\u0416 \\ufffd\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\"folder\":\"D:\\\\lab\\\\run 1\\tx\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\"sequence\":4294967294"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\"exit_code\":7"), std::string::npos) << parsed;
}

TEST(CtlWatchEvents, RunIdAndHeartbeat) {
  // The milliseconds are padded to three digits (7 becomes 007), and the last argument is printed
  // in hexadecimal.
  EXPECT_EQ(ctl::RunId(2024, 5, 1, 12, 34, 56, 7, 0x1F40), "20240501T123456007Z-1F40");
  ctl::Heartbeat h;
  h.stored = 12;
  h.missed = 3;
  h.lastMinute = 4;
  h.queued = 5;
  // Each figure distinct, so that one in another's place shows.
  EXPECT_EQ(ctl::HeartbeatText(h), "so far 12 stored, 3 missed, 4 a minute, 5 to store");
  // Until this flag is set, the text leaves out the free space, as the check above shows, instead
  // of printing a figure nobody measured.
  h.freeKnown = true;
  // 1.2 times 2^30 is 1288490188.8, so this is the first whole byte count past it and reads as 1.2
  // whether the figure is cut or rounded.
  h.freeBytes = 1288490189;  // 1.2 GB
  EXPECT_EQ(ctl::HeartbeatText(h), "so far 12 stored, 3 missed, 4 a minute, 5 to store, 1.2 GB free");
}

// The upper limit is 2^62 bytes, itself allowed: 4294967296G is 2^32 times 2^30 and passes, one
// more G fails. Fractions are cut to whole bytes, so 0.0001K, about 0.1 byte, gives 0. A digit is
// needed on both sides of the point.
TEST(CtlWatchBudget, Sizes) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t bytes;
  } cases[] = {
      {"0", true, 0},
      {"500", true, 500},
      {"500b", true, 500},
      {"64K", true, 65536},
      {"64kb", true, 65536},
      {"1.5G", true, 1610612736},
      {"2 MiB", true, 2097152},
      {"0.5k", true, 512},
      {"0.0001K", true, 0},
      {"4611686018427387904", true, std::uint64_t{1} << 62},
      {"4611686018427387905", false, 0},
      {"4294967296G", true, std::uint64_t{1} << 62},
      {"4294967297G", false, 0},
      {"", false, 0},
      {"K", false, 0},
      {"1.", false, 0},
      {".5G", false, 0},
      {"-1", false, 0},
      {"1T", false, 0},
      {"1KK", false, 0},
      {"1 K B", false, 0},
  };
  for (const Case& c : cases) {
    // 99 matches no expected size, so a parser that returned true without writing a result would
    // be caught.
    std::uint64_t bytes = 99;
    EXPECT_EQ(ctl::ParseSize(c.text, &bytes), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  EXPECT_EQ(ctl::SizeText(1), "1 byte");
  EXPECT_EQ(ctl::SizeText(1023), "1023 bytes");
  EXPECT_EQ(ctl::SizeText(1024), "1.0 KB");
  // 1048575 bytes are 1023.999 KB. The figure is cut, not rounded; rounding would give 1024.0 KB,
  // just below the switch to MB.
  EXPECT_EQ(ctl::SizeText(1048575), "1023.9 KB");
  EXPECT_EQ(ctl::SizeText(1048576), "1.0 MB");
  EXPECT_EQ(ctl::SizeText(std::uint64_t{5} << 40), "5.0 TB");
}

TEST(CtlWatchBudget, LimitsHoldExactlyAtTheBoundary) {
  const std::vector<FolderCapture> held = {{1, 100}, {2, 200}, {3, 300}};  // 600 bytes
  const std::uint64_t kUnknown = UINT64_MAX;
  struct Case {
    const char* what;
    BudgetLimits limits;
    std::uint64_t newBytes, freeBytes;
    BudgetLimit stop;
    std::size_t remove;
  } cases[] = {
      {"no budget", {}, 1u << 30, 0, BudgetLimit::kNone, 0},
      {"4th of 4", {4, 0, 0, false}, 50, kUnknown, BudgetLimit::kNone, 0},
      {"4th of 3", {3, 0, 0, false}, 50, kUnknown, BudgetLimit::kCaptures, 0},
      {"bytes exactly", {0, 650, 0, false}, 50, kUnknown, BudgetLimit::kNone, 0},
      {"a byte over", {0, 650, 0, false}, 51, kUnknown, BudgetLimit::kBytes, 0},
      {"free exactly", {0, 0, 1000, false}, 50, 1050, BudgetLimit::kNone, 0},
      {"free a byte short", {0, 0, 1000, false}, 51, 1050, BudgetLimit::kFree, 0},
      {"free already short", {0, 0, 1000, false}, 0, 999, BudgetLimit::kFree, 0},
      {"free unknown", {0, 0, 1000, false}, 50, kUnknown, BudgetLimit::kNone, 0},
      {"captures first", {3, 10, 5000, false}, 50, 0, BudgetLimit::kCaptures, 0},
      // Rotation removes the oldest, as few as it takes.
      {"rotate one", {3, 0, 0, true}, 50, kUnknown, BudgetLimit::kNone, 1},
      {"rotate to one", {1, 0, 0, true}, 50, kUnknown, BudgetLimit::kNone, 3},
      {"rotate bytes", {0, 600, 0, true}, 250, kUnknown, BudgetLimit::kNone, 2},
      {"rotate bytes exactly", {0, 600, 0, true}, 100, kUnknown, BudgetLimit::kNone, 1},
      {"rotate frees disk", {0, 0, 1000, true}, 350, 1050, BudgetLimit::kNone, 2},
      {"too big for the budget", {0, 600, 0, true}, 601, kUnknown, BudgetLimit::kBytes, 0},
      {"disk too small", {0, 0, 1000, true}, 700, 1050, BudgetLimit::kFree, 0},
  };
  for (const Case& c : cases) {
    const ctl::BudgetPlan plan = ctl::PlanStore(c.limits, held, c.newBytes, c.freeBytes);
    EXPECT_EQ(plan.stop, c.stop) << c.what;
    EXPECT_EQ(plan.remove, c.remove) << c.what;
  }
  EXPECT_EQ(ctl::PlanStore({1, 0, 0, false}, {}, 10, 0).stop, BudgetLimit::kNone);
  const BudgetLimits limits{3, 1 << 20, 500 << 20, false};
  EXPECT_EQ(ctl::LimitText(BudgetLimit::kCaptures, limits), "--max-captures 3");
  EXPECT_EQ(ctl::LimitText(BudgetLimit::kBytes, limits), "--max-bytes 1.0 MB");
  EXPECT_EQ(ctl::LimitText(BudgetLimit::kFree, limits), "--min-free 500.0 MB");
}

TEST(CtlWatchBudget, FoldersToCreate) {
  using V = std::vector<std::string>;
  struct Case {
    const char* path;
    V chain;
  } cases[] = {
      {"D:\\lab\\run1", {"D:\\lab", "D:\\lab\\run1"}},
      {"D:/lab//run1/", {"D:/lab", "D:/lab//run1"}},
      {"D:\\", {}},
      {"D:run", {"D:run"}},
      {"run\\a", {"run", "run\\a"}},
      {"..\\x", {"..", "..\\x"}},
      {"\\lab\\x", {"\\lab", "\\lab\\x"}},
      {"\\\\srv\\share\\lab\\x", {"\\\\srv\\share\\lab", "\\\\srv\\share\\lab\\x"}},
      {"\\\\srv\\share", {}},
      {"\\\\?\\C:\\lab\\x", {"\\\\?\\C:\\lab", "\\\\?\\C:\\lab\\x"}},
      {"\\\\?\\UNC\\srv\\share\\x", {"\\\\?\\UNC\\srv\\share\\x"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ctl::FolderChain(c.path), c.chain) << c.path;
}

TEST(CtlWatchPresence, TheSearchOfStatusOnAFreshState) {
  // These tests have no fixture, so the shared desktop has to be emptied by hand; windows from an
  // earlier test could otherwise be found.
  sim::g_desktop = sim::Desktop{};
  EXPECT_FALSE(ctl::ApplicationRunning(&sim::kSimWinPlatform));
  const scope::Handle main =
      sim::g_desktop.Add(0, "ThunderRT5Form", "VARNIK digital oscilloscope - bench 3");
  EXPECT_TRUE(ctl::ApplicationRunning(&sim::kSimWinPlatform));
  // The window stays but its title no longer matches. A search that remembered the handle found
  // above would still answer yes.
  sim::g_desktop[main].text = "something else";  // gone, though once found
  EXPECT_FALSE(ctl::ApplicationRunning(&sim::kSimWinPlatform));
  // The settings dialog has the right class, but alone it does not count as the running
  // application.
  sim::g_desktop.Add(0, "ThunderRT5Form", "Device Ch1 setting");
  EXPECT_FALSE(ctl::ApplicationRunning(&sim::kSimWinPlatform));
}

}  // namespace

namespace {

TEST(CtlWatchBudget, HeldCapturesAndTheirBytes) {
  ctl::FolderCaptures held;
  held.Add(7, 10);
  held.Add(3, 5);
  held.Add(7, 1);
  held.Add(12, 2);
  const std::vector<FolderCapture> oldest = held.TakeOldest(2);
  ASSERT_EQ(oldest.size(), 2u);
  EXPECT_EQ(oldest[0].sequence, 3u);
  EXPECT_EQ(oldest[1].sequence, 7u);
  EXPECT_EQ(oldest[1].bytes, 11u);
  ASSERT_EQ(held.list().size(), 1u);
  EXPECT_EQ(held.list()[0].sequence, 12u);

}

}  // namespace

namespace {

ctl::ParsedArgs Parse(std::vector<const char*> words) {
  ctl::ParsedArgs args;
  std::string error;
  // EXPECT and not ASSERT, because an ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(ctl::ParseArgs(static_cast<int>(words.size()), words.data(), ctl::kRunOptionSpecs, 8, &args,
                             &error))
      << error;
  return args;
}

TEST(CtlWatchOptions, ReadAndToldBackInTheStartEvent) {
  ctl::RunOptions o;
  std::string error;
  ASSERT_TRUE(ctl::ParseRunOptions(Parse({"--idle", "1.5", "--max-captures", "3", "--when-full", "rotate",
                                          "--min-free", "2G", "--ndjson"}),
                                   &o, &error))
      << error;
  // The option is given in seconds and held in milliseconds: 1.5 becomes 1500 here and is told
  // back as 1.500 in the start event below.
  EXPECT_EQ(o.idleMs, 1500u);
  EXPECT_TRUE(o.budget.rotate && o.ndjson && !o.quiet);
  // Limits that were not given read null, as does a count of 0, while 2G is told back in bytes as
  // 2147483648.
  EXPECT_EQ(ctl::OptionsJson(0, ctl::kFormBin | ctl::kFormSvg, false, o),
            "{\"count\":null,\"as\":[\"bin\",\"svg\"],\"keep\":false,\"ndjson\":true,\"quiet\":false,"
            "\"idle_s\":1.500,\"stop_when_gone\":false,\"max_captures\":3,\"max_bytes\":null,"
            "\"min_free\":2147483648,\"when_full\":\"rotate\"}");
  // Parse expects these words to pass the general argument parser, so the refusal has to come from
  // ParseRunOptions. The \"drop\" row also gives a limit, which leaves the bad word as the only
  // thing to refuse; the last row has a good word but no limit for it to act on.
  struct Bad {
    std::vector<const char*> words;
    const char* says;
  } bad[] = {
      {{"--idle", "0"}, "--idle"},
      {{"--max-captures", "0"}, "--max-captures"},
      {{"--max-bytes", "10X"}, "--max-bytes"},
      {{"--min-free", "0"}, "--min-free"},
      {{"--when-full", "drop", "--max-captures", "2"}, "stop or rotate"},
      {{"--when-full", "rotate"}, "needs"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(ctl::ParseRunOptions(Parse(b.words), &o, &error)) << b.says;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }
}

ctl::ParsedArgs ParseWatch(std::vector<const char*> words) {
  ctl::ParsedArgs args;
  std::string error;
  EXPECT_TRUE(ctl::ParseArgs(static_cast<int>(words.size()), words.data(), ctl::kWatchOptionSpecs,
                             sizeof ctl::kWatchOptionSpecs / sizeof *ctl::kWatchOptionSpecs, &args, &error))
      << error;
  return args;
}

std::string Upper(const std::string& s) {  // a stand-in for the code page's conversion
  std::string u = s;
  for (char& c : u) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return u;
}

TEST(CtlWatchOptions, TheRulesBetweenOptionsWithTheirMessages) {
  ctl::WatchSettings s;
  std::string error;
  ASSERT_TRUE(ctl::ParseWatchSettings(ParseWatch({"D:\\run", "--as", "csv", "--limits", "pp=1:", "--scale",
                                                  "2,0", "--unit", "mv", "--from-trigger", "--count", "3"}),
                                      Upper, &s, &error))
      << error;
  EXPECT_EQ(s.forms, unsigned{ctl::kFormBin | ctl::kFormCsv}) << "the .bin is always kept";
  EXPECT_TRUE(s.measuring.on) << "limits measure";
  EXPECT_EQ(s.measuring.scale.unit, "mv");
  EXPECT_EQ(s.measuring.scale.unitUtf8, "MV");
  EXPECT_EQ(ctl::StartOptionsJson(s),
            "{\"count\":3,\"as\":[\"bin\",\"csv\"],\"keep\":false,\"ndjson\":false,\"quiet\":false,"
            "\"idle_s\":null,\"stop_when_gone\":false,\"max_captures\":null,\"max_bytes\":null,"
            "\"min_free\":null,\"when_full\":\"stop\",\"measure\":true,\"limits\":\"PP=1:\",\"scale\":\"2,0\","
            "\"unit\":\"MV\",\"stop_on_fail\":false,\"from_trigger\":true,\"mask\":null}");
  struct Bad {
    std::vector<const char*> words;
    const char* says;
  } bad[] = {
      {{}, "DIR"},
      {{"a", "b"}, "'b'"},
      {{""}, "DIR '' is empty"},
      {{"-"}, "DIR '-' is not a folder"},
      {{"d", "--count", "0"}, "--count '0': takes a whole number from 1 on"},
      {{"d", "--as", "xls"}, "xls"},
      {{"d", "--scale", "2,0"}, "--scale '2,0' scales the figures: it needs --measure or --limits"},
      {{"d", "--measure", "--unit", "V"}, "--unit 'V' names the unit of --scale A,B, which is not given"},
      {{"d", "--measure", "--stop-on-fail"}, "--stop-on-fail stops at the first capture that fails its limits"},
      {{"d", "--from-trigger"}, "--from-trigger sets the time of the csv form: it needs csv in --as"},
      {{"d", "--limits", "pp=1"}, "pp=1"},
      {{"d", "--idle", "0"}, "--idle"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(ctl::ParseWatchSettings(ParseWatch(b.words), Upper, &s, &error)) << b.says;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }
}

}  // namespace
