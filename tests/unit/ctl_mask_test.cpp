// Masks: made from golden captures (their envelope, widened in level and
// in time), written and read back, and the judge against tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ctl/output/mask.h"

namespace {

// A record of these samples (dT 1e-06, the trigger at sample 2).
std::string Bytes(const std::vector<int>& samples, float dT = 1e-6f) {
  std::string r(36, '\0');
  r[10] = 0, r[11] = 2;  // smpTrig, big-endian
  std::memcpy(&r[12], &dT, 4);
  for (int v : samples) r += static_cast<char>(v);
  return r;
}
ctl::Record Rec(const std::string& bytes) {
  return ctl::Record{reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(bytes.size()),
                     false, 0, std::string()};
}

ctl::Mask Make(const std::vector<std::vector<int>>& goldens, double level, std::int64_t samples) {
  ctl::MaskMaker maker;
  std::string error;
  std::vector<std::string> keep;
  for (const auto& g : goldens) {
    keep.push_back(Bytes(g));
    EXPECT_TRUE(maker.Add(Rec(keep.back()), {"g" + std::to_string(keep.size()) + ".bin", "L", "T"}, &error)) << error;
  }
  return maker.Finish(level, level, samples, "");
}

TEST(Mask, EnvelopeWidenedInLevelAndTime) {
  const ctl::Mask m = Make({{10, 10, 100, 100, 10}, {12, 10, 90, 100, 10}}, 2, 0);
  EXPECT_EQ(m.lo, (std::vector<std::uint8_t>{8, 8, 88, 98, 8}));
  EXPECT_EQ(m.hi, (std::vector<std::uint8_t>{14, 12, 102, 102, 12}));
  // A horizontal tolerance of one sample: each band covers its neighbours.
  const ctl::Mask wide = Make({{10, 10, 100, 100, 10}}, 0, 1);
  EXPECT_EQ(wide.lo, (std::vector<std::uint8_t>{10, 10, 10, 10, 10}));
  EXPECT_EQ(wide.hi, (std::vector<std::uint8_t>{10, 100, 100, 100, 100}));
  // Clamped to 0-255; a fraction of a count takes in whole counts only.
  const ctl::Mask edge = Make({{0, 255}}, 2.5, 0);
  EXPECT_EQ(edge.lo, (std::vector<std::uint8_t>{0, 253}));
  EXPECT_EQ(edge.hi, (std::vector<std::uint8_t>{2, 255}));

  // Goldens of other settings are refused, naming the difference.
  ctl::MaskMaker maker;
  std::string error;
  const std::string a = Bytes({1, 2, 3}), b = Bytes({1, 2, 3}, 2e-6f), c = Bytes({1, 2, 3, 4});
  ASSERT_TRUE(maker.Add(Rec(a), {"a.bin", "", ""}, &error));
  EXPECT_FALSE(maker.Add(Rec(b), {"b.bin", "", ""}, &error));
  EXPECT_NE(error.find("not made with the settings of the first golden capture (a.bin): dT is 2e-06"), std::string::npos)
      << error;
  EXPECT_FALSE(maker.Add(Rec(c), {"c.bin", "", ""}, &error));
  EXPECT_NE(error.find("samples is 4"), std::string::npos) << error;
}

TEST(Mask, TheJudgeCountsSamplesOutsideTheBand) {
  const ctl::Mask m = Make({{10, 10, 100, 100, 10, 10}}, 5, 0);
  struct Case {
    const char* name;
    std::vector<int> samples;
    std::int64_t hits, first;
  } cases[] = {
      {"inside", {12, 8, 98, 104, 10, 14}, 0, -1},
      {"on the band's edges", {5, 15, 95, 105, 5, 15}, 0, -1},
      {"one sample out", {10, 10, 100, 100, 16, 10}, 1, 4},
      {"a glitch and a dip", {10, 40, 100, 94, 10, 10}, 2, 1},
  };
  for (const Case& c : cases) {
    const std::string bytes = Bytes(c.samples);
    ctl::Verdict v;
    ctl::JudgeMask(m, Rec(bytes), &v);
    EXPECT_TRUE(v.judged && v.masked) << c.name;
    EXPECT_EQ(v.maskHits, c.hits) << c.name;
    EXPECT_EQ(v.maskFirst, c.first) << c.name;
    EXPECT_EQ(v.pass, c.hits == 0) << c.name;
    if (c.first >= 0) EXPECT_DOUBLE_EQ(v.maskFirstS, (c.first - 2) * static_cast<double>(1e-6f)) << c.name;
  }
  // A horizontal tolerance absorbs an edge that comes a sample early.
  const ctl::Mask wide = Make({{10, 10, 100, 100, 10, 10}}, 0, 1);
  const std::string early = Bytes({10, 100, 100, 100, 10, 10});
  ctl::Verdict v;
  ctl::JudgeMask(wide, Rec(early), &v);
  EXPECT_TRUE(v.pass) << v.maskHits;
  // Other settings: never judged, never a silent pass.
  const std::string other = Bytes({10, 10, 100, 100, 10, 10}, 5e-6f);
  ctl::Verdict o;
  ctl::JudgeMask(m, Rec(other), &o);
  EXPECT_FALSE(o.pass);
  EXPECT_EQ(o.maskReason, "settings");
  ASSERT_EQ(o.why.size(), 1u);
  EXPECT_NE(o.why[0].find("dT is 5e-06, the mask's 1e-06"), std::string::npos) << o.why[0];
}

TEST(Mask, TheFileReadsBack) {
  const ctl::Mask m = Make({{10, 10, 100, 100, 10}, {12, 10, 90, 100, 10}}, 2, 1);
  ctl::StringSink text;
  ctl::WriteMask(m, text.sink);
  text.sink.Finish();
  EXPECT_EQ(text.text.substr(text.text.find('\n') + 1, 8), "[8,14],\n");
  ctl::Mask back;
  std::string error;
  ASSERT_TRUE(ctl::ReadMask(text.text, &back, &error)) << error;
  EXPECT_EQ(back.lo, m.lo);
  EXPECT_EQ(back.hi, m.hi);
  EXPECT_EQ(back.settings, m.settings);
  EXPECT_EQ(back.samples, 1);
  EXPECT_EQ(back.level, 2);
  // Anything else is refused with a reason.
  const std::string header = text.text.substr(0, text.text.find('\n') + 1);
  for (const std::string& bad : {std::string(), std::string("{}\n"), header + "[8,14],\n",  // cut short
                                 header + "[8,x]]}\n", header + "[20,10]]}\n"}) {
    ctl::Mask ignored;
    EXPECT_FALSE(ctl::ReadMask(bad, &ignored, &error)) << bad;
  }
  // As an editor may leave it: CR LF, a byte order mark, blanks.
  std::string edited = "\xEF\xBB\xBF";
  for (char c : text.text) edited += c == '\n' ? std::string("\r\n") : c == ',' ? std::string(", ") : std::string(1, c);
  ASSERT_TRUE(ctl::ReadMask(edited, &back, &error)) << error;
  EXPECT_EQ(back.lo, m.lo);
  // A setting missing is no mask to judge by.
  std::string noDt = text.text;
  noDt.erase(noDt.find("\"dT\":"), noDt.find(",\"smpLen\"") - noDt.find("\"dT\":") + 1);
  EXPECT_FALSE(ctl::ReadMask(noDt, &back, &error));
  EXPECT_NE(error.find("lack dT"), std::string::npos) << error;
  ctl::Verdict v;
  const std::string fine = Bytes({10, 10, 100, 100, 10});
  ctl::JudgeMask(back, Rec(fine), &v);
  EXPECT_TRUE(v.pass);
}

}  // namespace
