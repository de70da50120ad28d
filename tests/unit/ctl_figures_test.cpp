// The figures against synthetic signals whose answers are known, the
// limits parser and verdicts as tables, and the figures' three forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ctl/output/figures.h"

namespace {

using ctl::Figures;
using Samples = std::vector<std::uint8_t>;

// Square wave: `low` samples at lo, then `high` at hi, repeated; `phase`
// samples of the pattern skipped at the start.
Samples Square(std::size_t n, int lowCount, int highCount, int lo = 0, int hi = 200, int phase = 0) {
  Samples s(n);
  const int period = lowCount + highCount;
  // With phase 800, 750 low and 250 high samples, sample 0 falls on pattern position 800, so the
  // signal starts with 200 high samples.
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<std::uint8_t>((static_cast<int>(i) + phase) % period < lowCount ? lo : hi);
  return s;
}

// The wave swings 100 around 128, so it stays within 28 to 228 and never leaves the range of a
// byte.
Samples Sine(std::size_t n, double period) {
  Samples s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<std::uint8_t>(std::lround(128 + 100 * std::sin(2 * M_PI * static_cast<double>(i) / period)));
  return s;
}

constexpr double kNo = std::numeric_limits<double>::quiet_NaN();  // "not defined"

// For min, max, mean and acRms, kNo leaves the figure unchecked. For period and duty it demands a
// figure that is not defined. Rise and fall are compared only when min is given or there are no
// samples.
struct Case {
  const char* what;
  Samples s;
  float dT;
  // Expected values, kNo for not defined; tolerance relative to the value
  // (or absolute for values near 0).
  double min, max, mean, acRms, period, duty, rise, fall;
  double tolerance;
};

// The tolerance is relative for wanted values above 1 and absolute otherwise: with 0.02, a wanted
// 2000 may miss by 40 and a wanted 0.5 by 0.02.
void Expect(const ctl::Figure& f, double want, double tolerance, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_FALSE(f.defined) << what << " should not be defined, is " << f.value;
    return;
  }
  // ASSERT_TRUE leaves only this helper, so the calling test goes on with its next figure.
  ASSERT_TRUE(f.defined) << what << " not defined";
  EXPECT_NEAR(f.value, want, tolerance * (std::fabs(want) > 1 ? std::fabs(want) : 1)) << what;
}

TEST(Figures, SyntheticSignals) {
  const float dT = 1e-5f;
  // Taken from the float, not written as 1e-5 again: the double nearest to 1e-5 is a different
  // number, and the expected times are held to 1e-12.
  const double t = dT;
  // Noise on a square wave: +-8 counts, well inside the 10 % band.
  Samples noisy = Square(5000, 50, 50, 40, 200);
  // A fixed seed gives the same noise on every run.
  std::uint32_t seed = 12345;
  for (auto& v : noisy) {
    seed = seed * 1103515245u + 12345u;
    // The remainder 0 to 16 less 8 gives -8 to 8, so the levels spread over 32 to 48 and 192 to
    // 208 without wrapping a byte.
    v = static_cast<std::uint8_t>(v + static_cast<int>((seed >> 16) % 17) - 8);
  }
  // For a square wave from 0 to 200 that is high for a share d of the time, the mean is 200 d and
  // the ac_rms is 200 times the root of d (1 - d). With d = 0.3 that is 60 and the root of 40000 x
  // 0.21.
  const std::vector<Case> cases = {
      // Instant edges interpolate to 0.8 sample from 10 % to 90 %.
      {"square duty 0.3 period 100", Square(1000, 70, 30), dT, 0, 200, 60, std::sqrt(40000 * 0.21), 100 * t, 0.3,
       0.8 * t, 0.8 * t, 1e-12},
      {"square duty 0.1 period 10", Square(1000, 9, 1), dT, 0, 200, 20, std::sqrt(40000 * 0.09), 10 * t, 0.1,
       0.8 * t, 0.8 * t, 1e-12},
      // 37 does not divide 1000; the last period is cut.
      {"square period 37, 20 high", Square(1000, 17, 20, 10, 250), dT, 10, 250, kNo, kNo, 37 * t, 20.0 / 37,
       0.8 * t, 0.8 * t, 1e-12},
      // Long plateaus (whole 64-sample blocks are skipped), starting high.
      {"square period 1000 duty 0.25, starts high", Square(10000, 750, 250, 0, 200, 800), dT, 0, 200, 50,
       std::sqrt(40000 * 0.25 * 0.75), 1000 * t, 0.25, 0.8 * t, 0.8 * t, 1e-12},
      {"sine period 50", Sine(1000, 50), dT, 28, 228, kNo, kNo, 50 * t, 0.5, 14.76 * t, 14.76 * t, 0.02},
      {"noise on a square wave", noisy, dT, kNo, kNo, kNo, kNo, 100 * t, 0.5, kNo, kNo, 0.02},
      {"constant", Samples(500, 77), dT, 77, 77, 77, 0, kNo, kNo, kNo, kNo, 0},
      {"a single rising edge", Square(1000, 500, 500), dT, 0, 200, 100, 100, kNo, kNo, 0.8 * t, kNo, 1e-12},
      {"no samples", Samples(), dT, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, 0},
      {"one sample", Samples(1, 9), dT, 9, 9, 9, 0, kNo, kNo, kNo, kNo, 0},
      {"two samples", Samples{0, 200}, dT, 0, 200, 100, 100, kNo, kNo, 0.8 * t, kNo, 1e-12},
      // Without a usable dT only the times go; duty is a ratio of samples.
      {"dT zero", Square(1000, 70, 30), 0.0f, 0, 200, 60, std::sqrt(40000 * 0.21), kNo, 0.3, kNo, kNo, 1e-12},
      {"dT negative", Square(1000, 70, 30), -1e-5f, 0, 200, 60, std::sqrt(40000 * 0.21), kNo, 0.3, kNo, kNo, 1e-12},
      {"dT NaN", Square(1000, 70, 30), std::numeric_limits<float>::quiet_NaN(), 0, 200, 60,
       std::sqrt(40000 * 0.21), kNo, 0.3, kNo, kNo, 1e-12},
      {"dT infinite", Square(1000, 70, 30), std::numeric_limits<float>::infinity(), 0, 200, 60,
       std::sqrt(40000 * 0.21), kNo, 0.3, kNo, kNo, 1e-12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Figures f = ctl::ComputeFigures(c.s.data(), static_cast<std::int64_t>(c.s.size()), c.dT);
    // The sample count is compared in every case, the empty one included, where it is 0.
    EXPECT_EQ(f.f[ctl::kSamples].value, static_cast<double>(c.s.size()));
    if (!std::isnan(c.min)) Expect(f.f[ctl::kMin], c.min, 0, "min");
    if (!std::isnan(c.max)) Expect(f.f[ctl::kMax], c.max, 0, "max");
    // The peak-to-peak value has no column of its own; it follows from the expected min and max.
    if (!std::isnan(c.min) && !std::isnan(c.max)) Expect(f.f[ctl::kPp], c.max - c.min, 0, "pp");
    if (!std::isnan(c.mean)) Expect(f.f[ctl::kMean], c.mean, 1e-12, "mean");
    if (!std::isnan(c.acRms)) Expect(f.f[ctl::kAcRms], c.acRms, 1e-12, "ac_rms");
    if (c.s.empty())
      for (int k = ctl::kMin; k < ctl::kFigureCount; ++k) EXPECT_FALSE(f.f[k].defined) << ctl::kFigureNames[k];
    if (!c.s.empty() && f.f[ctl::kMean].defined) {
      // rms^2 = mean^2 + ac_rms^2 always.
      const double m = f.f[ctl::kMean].value, a = f.f[ctl::kAcRms].value, r = f.f[ctl::kRms].value;
      EXPECT_NEAR(r * r, m * m + a * a, 1e-9 * (r * r + 1));
    }
    Expect(f.f[ctl::kPeriodS], c.period, c.tolerance, "period_s");
    // The frequency is derived from the expected period and must be undefined whenever the period
    // is.
    Expect(f.f[ctl::kFrequencyHz], std::isnan(c.period) ? kNo : 1 / c.period, c.tolerance, "frequency_hz");
    Expect(f.f[ctl::kDuty], c.duty, c.tolerance, "duty");
    // The noisy case gives no min, so its rise and fall are left out here instead of being
    // required to be undefined.
    if (!std::isnan(c.min) || c.s.empty()) {
      Expect(f.f[ctl::kRiseS], c.rise, c.tolerance, "rise_s");
      Expect(f.f[ctl::kFallS], c.fall, c.tolerance, "fall_s");
    }
  }
}

// A ramp edge of 20 samples from 0 to 200: 10 % to 90 % is 16 samples; a
// glitch of 5 % of the span on the plateau is no edge.
TEST(Figures, RampEdgesAndGlitchesInsideTheBand) {
  Samples s;
  for (int period = 0; period < 5; ++period) {
    for (int i = 0; i < 40; ++i) s.push_back(i == 20 ? 105 : 0);
    // The ramp climbs 10 a sample, so 10 % (20) is reached at step 2 and 90 % (180) at step 18, 16
    // samples apart. The falling ramp mirrors it.
    for (int i = 0; i < 20; ++i) s.push_back(static_cast<std::uint8_t>(i * 10));
    for (int i = 0; i < 40; ++i) s.push_back(i == 10 ? 95 : 200);
    for (int i = 0; i < 20; ++i) s.push_back(static_cast<std::uint8_t>(200 - i * 10));
  }
  // With dT 1 the times come out as samples; one period is 40 + 20 + 40 + 20 = 120.
  const Figures f = ctl::ComputeFigures(s.data(), static_cast<std::int64_t>(s.size()), 1.0f);
  Expect(f.f[ctl::kPeriodS], 120, 1e-12, "period");
  Expect(f.f[ctl::kRiseS], 16, 1e-12, "rise");
  Expect(f.f[ctl::kFallS], 16, 1e-12, "fall");
}

// A level x becomes a x + b, while times and frequency keep their raw values.
TEST(Figures, ScaleMovesLevelsOnly) {
  const Samples s = Square(1000, 50, 50, 0, 200);
  const Figures raw = ctl::ComputeFigures(s.data(), 1000, 1e-3f);
  ctl::Scale scale;
  std::string error;
  // Maps 0 to 1 and 200 to -1. The negative factor swaps the ends, so the scaled min comes from
  // the raw max, and pp must stay positive at 2.
  ASSERT_TRUE(ctl::ParseScale("-0.01,1", &scale, &error)) << error;
  const Figures v = ctl::Scaled(raw, scale);
  Expect(v.f[ctl::kMin], -1, 1e-12, "min (from max, a < 0)");
  Expect(v.f[ctl::kMax], 1, 1e-12, "max");
  Expect(v.f[ctl::kPp], 2, 1e-12, "pp");
  Expect(v.f[ctl::kMean], 0, 1e-12, "mean");
  Expect(v.f[ctl::kRms], 1, 1e-12, "rms of +-1");
  Expect(v.f[ctl::kAcRms], 1, 1e-12, "ac_rms");
  EXPECT_EQ(v.f[ctl::kFrequencyHz].value, raw.f[ctl::kFrequencyHz].value);
  // Refused are a factor of 0, a missing or extra number, text, infinity and a space after the
  // comma.
  for (const char* bad : {"", "1", "0,1", "a,b", "1,", ",1", "1,2,3", "inf,0", "1, 2"})
    EXPECT_FALSE(ctl::ParseScale(bad, &scale, &error)) << bad;
  // A scale that takes the levels past the doubles: not defined, so a limit
  // on them fails (never an inf that passes).
  ASSERT_TRUE(ctl::ParseScale("1e308,-1e308", &scale, &error)) << error;
  // The raw max of 200 times 1e308 is past the largest double, while the raw min of 0 still gives
  // a finite -1e308. So each level is checked for being either undefined or finite.
  const Figures huge = ctl::Scaled(raw, scale);
  for (int k = ctl::kMin; k <= ctl::kAcRms; ++k)
    EXPECT_TRUE(!huge.f[k].defined || std::isfinite(huge.f[k].value)) << ctl::kFigureNames[k];
  EXPECT_FALSE(huge.f[ctl::kRms].defined);
  std::vector<ctl::Limit> limits;
  ASSERT_TRUE(ctl::ParseLimits("rms=0:1", &limits, &error));
  // The limit on rms must fail because there is no value to compare.
  EXPECT_FALSE(ctl::Judge(huge, limits, scale).pass);
}

// Each side of the colon may be left open, but not both, and a figure may appear only once in a
// list.
TEST(Limits, ParserTable) {
  struct Good {
    const char* spec;
    std::vector<ctl::Limit> want;
  };
  // In the expected limits, an open side has its flag false and a 0 that is never compared. Equal
  // bounds, as in -1.5:-1.5, are allowed; a low above the high is not.
  const Good goods[] = {
      {"pp=100:", {{ctl::kPp, true, false, 100, 0}}},
      {"frequency_hz=4900:5100", {{ctl::kFrequencyHz, true, true, 4900, 5100}}},
      {"min=:10,max=2e2:", {{ctl::kMin, false, true, 0, 10}, {ctl::kMax, true, false, 200, 0}}},
      {"mean=-1.5:-1.5", {{ctl::kMean, true, true, -1.5, -1.5}}},
      {"duty=0.4:0.6,samples=1000:", {{ctl::kDuty, true, true, 0.4, 0.6}, {ctl::kSamples, true, false, 1000, 0}}},
  };
  for (const Good& g : goods) {
    std::vector<ctl::Limit> got;
    std::string error;
    ASSERT_TRUE(ctl::ParseLimits(g.spec, &got, &error)) << g.spec << ": " << error;
    ASSERT_EQ(got.size(), g.want.size()) << g.spec;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].figure, g.want[i].figure) << g.spec;
      EXPECT_EQ(got[i].hasLow, g.want[i].hasLow) << g.spec;
      EXPECT_EQ(got[i].hasHigh, g.want[i].hasHigh) << g.spec;
      if (got[i].hasLow) EXPECT_EQ(got[i].low, g.want[i].low) << g.spec;
      if (got[i].hasHigh) EXPECT_EQ(got[i].high, g.want[i].high) << g.spec;
    }
  }
  // Names are case-sensitive, and numbers take no plus sign, blank, hex form, inf or nan. An empty
  // list or an empty entry after or before a comma is refused as well.
  const char* const bads[] = {"",        "pp",         "pp=",     "pp=1",       "pp=:",   "bogus=1:2",
                              "PP=1:2",  "pp=1:2,pp=3:", "pp=a:2", "pp=2:1",    "pp=1:2,", ",pp=1:2",
                              "pp=inf:", "pp=nan:",    "pp=+1:",  "pp= 1:2",    "pp=1:2:3", "pp=0x10:"};
  for (const char* bad : bads) {
    std::vector<ctl::Limit> got;
    std::string error;
    EXPECT_FALSE(ctl::ParseLimits(bad, &got, &error)) << "accepted: \"" << bad << "\"";
    // A refusal has to come with a message.
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// Bounds are inclusive: pp=200:200 passes for a pp of exactly 200. Only the limits that fail are
// named, so the third row lists the mean and leaves out min and rise_s.
TEST(Limits, VerdictNamesEachFailure) {
  const Samples s = Square(1000, 50, 50, 0, 200);
  // A period of 100 samples at 1e-4 s is 0.01 s.
  const Figures f = ctl::ComputeFigures(s.data(), 1000, 1e-4f);  // 100 Hz
  struct Row {
    const char* spec;
    bool pass;
    std::vector<std::string> why;
  };
  const Row rows[] = {
      {"pp=200:200,frequency_hz=99:101,duty=:0.5", true, {}},
      {"pp=201:", false, {"pp = 200 outside 201:"}},
      {"mean=:99.5,min=0:0,rise_s=:1", false, {"mean = 100 outside :99.5"}},
      {"fall_s=0:1,max=:100", false, {"max = 200 outside :100"}},
  };
  for (const Row& r : rows) {
    std::vector<ctl::Limit> limits;
    std::string error;
    ASSERT_TRUE(ctl::ParseLimits(r.spec, &limits, &error)) << error;
    const ctl::Verdict v = ctl::Judge(f, limits, ctl::Scale());
    EXPECT_TRUE(v.judged);
    EXPECT_EQ(v.pass, r.pass) << r.spec;
    EXPECT_EQ(v.why, r.why) << r.spec;
  }
  // A figure that is not defined fails whatever its bounds.
  const Samples flat(100, 5);
  // A constant signal has no edges and so no frequency, and even the bound 1e9 with no low side
  // cannot pass.
  const Figures c = ctl::ComputeFigures(flat.data(), 100, 1e-4f);
  std::vector<ctl::Limit> limits;
  std::string error;
  ASSERT_TRUE(ctl::ParseLimits("frequency_hz=:1e9", &limits, &error));
  const ctl::Verdict v = ctl::Judge(c, limits, ctl::Scale());
  EXPECT_FALSE(v.pass);
  EXPECT_EQ(v.why, std::vector<std::string>{"frequency_hz not defined (limits :1e+09)"});
}

// Runs one of the figure writers, which share this signature, into a string. Finish is called
// before the text is taken.
std::string Written(void (*w)(const Figures&, const ctl::Scale&, const ctl::Verdict&, ctl::Sink&),
                    const Figures& f, const ctl::Scale& s, const ctl::Verdict& v) {
  ctl::StringSink out;
  w(f, s, v, out.sink);
  out.sink.Finish();
  return out.text;
}

TEST(Figures, FormsWriteNotDefinedAsNullAndEmpty) {
  const Samples flat(4, 100);
  const Figures f = ctl::ComputeFigures(flat.data(), 4, 1e-3f);
  ctl::Scale scale;
  std::string error;
  ASSERT_TRUE(ctl::ParseScale("0.5,-1", &scale, &error));
  scale.unit = scale.unitUtf8 = "V";
  std::vector<ctl::Limit> limits;
  ASSERT_TRUE(ctl::ParseLimits("mean=40:50,duty=0:1", &limits, &error));
  const ctl::Verdict v = ctl::Judge(ctl::Scaled(f, scale), limits, scale);
  EXPECT_EQ(Written(ctl::WriteFiguresJson, f, scale, v),
            "{\"samples\":4,\"min\":100,\"max\":100,\"pp\":0,\"mean\":100,\"rms\":100,\"ac_rms\":0,"
            "\"frequency_hz\":null,\"period_s\":null,\"duty\":null,\"rise_s\":null,\"fall_s\":null,"
            "\"scaled\":{\"unit\":\"V\",\"min\":49,\"max\":49,\"pp\":0,\"mean\":49,\"rms\":49,\"ac_rms\":0},"
            "\"verdict\":\"fail\",\"failing\":[\"duty\"]}\n");
  EXPECT_EQ(Written(ctl::WriteFiguresCsv, f, scale, v),
            "samples,min,max,pp,mean,rms,ac_rms,frequency_hz,period_s,duty,rise_s,fall_s,"
            "min_V,max_V,pp_V,mean_V,rms_V,ac_rms_V,verdict,failing\r\n"
            "4,100,100,0,100,100,0,,,,,,49,49,0,49,49,0,fail,duty\r\n");
  const std::string text = Written(ctl::WriteFiguresText, f, scale, v);
  EXPECT_NE(text.find("mean          100  (49 V)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("duty          not defined\n"), std::string::npos) << text;
  EXPECT_NE(text.find("verdict       fail: duty\n"), std::string::npos) << text;
  // Without scale and limits: the twelve figures only.
  EXPECT_EQ(Written(ctl::WriteFiguresCsv, f, ctl::Scale(), ctl::Verdict()),
            "samples,min,max,pp,mean,rms,ac_rms,frequency_hz,period_s,duty,rise_s,fall_s\r\n"
            "4,100,100,0,100,100,0,,,,,\r\n");
}


// The figures as they are defined, sample by sample, without any skipping:
// the fast scan must give the same figures to the last bit.
Figures Reference(const std::uint8_t* s, std::int64_t n, float dT) {
  // All figures start as not defined; each is filled in only once its condition is met, so an
  // early return leaves the rest undefined.
  Figures out{};
  out.f[ctl::kSamples] = {true, static_cast<double>(n)};
  if (n <= 0) return out;
  // Starting at the opposite ends makes the first sample set both.
  unsigned mn = 255, mx = 0;
  std::uint64_t sum = 0, sumsq = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    mn = s[i] < mn ? s[i] : mn;
    mx = s[i] > mx ? s[i] : mx;
    sum += s[i];
    sumsq += static_cast<std::uint64_t>(s[i]) * s[i];
  }
  const double count = static_cast<double>(n);
  out.f[ctl::kMin] = {true, static_cast<double>(mn)};
  out.f[ctl::kMax] = {true, static_cast<double>(mx)};
  out.f[ctl::kPp] = {true, static_cast<double>(mx - mn)};
  out.f[ctl::kMean] = {true, static_cast<double>(sum) / count};
  out.f[ctl::kRms] = {true, std::sqrt(static_cast<double>(sumsq) / count)};
  // n x sumsq - sum^2 fits 64 bits for the lengths used here.
  const double spread = static_cast<double>(static_cast<std::uint64_t>(n) * sumsq - sum * sum);
  // The spread is formed in whole numbers, so a constant signal gives exactly 0: four samples of
  // 100 give 4 x 40000 - 400^2. Dividing twice by the count turns it into the variance.
  out.f[ctl::kAcRms] = {true, std::sqrt(spread / count / count)};
  // Without a span there are no levels to cross, and period, duty, rise and fall stay undefined.
  if (mx == mn) return out;
  // Twice the middle level, which keeps a half in whole numbers: samples are compared as 2 x value
  // against it.
  const unsigned mm = mn + mx, span = mx - mn;
  // The band is the middle plus and minus a twentieth of the span, rounded outwards: hi up, lo
  // down. From 0 to 200 this gives 110 and 90; from 0 to 1 it gives 1 and 0, so the two never
  // meet.
  const unsigned hi = (10 * mm + span + 19) / 20, lo = (10 * mm - span) / 20;
  // Ten times the 10 % and 90 % levels, again to avoid fractions: 200 and 1800 for a signal from 0
  // to 200. Samples are multiplied by 10 before they are compared with these.
  const unsigned l10 = 10 * mn + span, l90 = 10 * mn + 9 * span;
  auto at = [&](std::int64_t i) { return static_cast<unsigned>(s[i]); };
  // The state is unknown until a sample reaches either side of the band; that first arrival counts
  // as no edge, because its start was not seen.
  enum { kUnknown, kLow, kHigh } state = kUnknown;
  // confirmed is the sample at which the current state began and bounds the walks backwards. cum
  // counts half samples above the middle, so a sample exactly on it can count as one half.
  std::int64_t confirmed = 0, cum = 0, risings = 0, firstIndex = 0, lastIndex = 0, firstAbove = 0,
               lastAbove = 0, riseCount = 0, fallCount = 0;
  double firstCrossing = 0, lastCrossing = 0, riseSum = 0, fallSum = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const unsigned v = at(i);
    // Samples strictly between lo and hi leave the state alone, so noise inside the band makes no
    // edges.
    if (state != kHigh && v >= hi) {
      if (state == kLow) {
        // Walks back from the confirming sample to the last one at or below the middle. The sample
        // at confirmed was at or below lo, so the walk ends there at the latest.
        std::int64_t j = i - 1;
        while (j > confirmed && 2 * at(j) > mm) --j;
        const std::int64_t c = j + 1;
        // Interpolates between the samples on both sides of the middle: a step from 0 to 200
        // crosses at j + 200 / 400, half a sample after j.
        const double crossing = static_cast<double>(j) + static_cast<double>(mm - 2 * at(j)) / (2.0 * (at(c) - at(j)));
        // cum covers the samples before i. Those from c to i - 1 are above the middle and counted
        // 2 each; taking them off leaves the count up to the crossing.
        const std::int64_t above = cum - 2 * (i - c);
        if (risings == 0) firstCrossing = crossing, firstIndex = c, firstAbove = above;
        lastCrossing = crossing, lastIndex = c, lastAbove = above;
        ++risings;
        while (j >= confirmed && 10 * at(j) > l10) --j;
        // Looks ahead for the sample that reaches 90 %. If the signal drops back to lo or ends
        // first, the edge still counts for the period but gives no rise time.
        std::int64_t m = i;
        while (j >= confirmed && m < n && 10 * at(m) < l90 && at(m) > lo) ++m;
        if (j >= confirmed && m < n && 10 * at(m) >= l90) {
          // An instant step from 0 to 200 reaches 10 % at 0.1 and 90 % at 0.9 of a sample, which
          // gives the 0.8 sample expected in the table above. The divisor cannot be 0, as sample j
          // is at or below the level and the next one above it.
          const double t10 = static_cast<double>(j) + static_cast<double>(l10 - 10 * at(j)) / (10.0 * (at(j + 1) - at(j)));
          const double t90 =
              static_cast<double>(m - 1) + static_cast<double>(l90 - 10 * at(m - 1)) / (10.0 * (at(m) - at(m - 1)));
          riseSum += t90 - t10;
          ++riseCount;
        }
      }
      state = kHigh;
      confirmed = i;
    } else if (state != kLow && v <= lo) {
      // Falling edges give fall times only; period and duty are measured from rising edge to
      // rising edge.
      if (state == kHigh) {
        std::int64_t j = i - 1;
        while (j >= confirmed && 10 * at(j) < l90) --j;
        // The mirror of the rising search: the signal must reach 10 % before it climbs back to hi,
        // or no fall time is counted.
        std::int64_t m = i;
        while (j >= confirmed && m < n && 10 * at(m) > l10 && at(m) < hi) ++m;
        if (j >= confirmed && m < n && 10 * at(m) <= l10) {
          const double t90 = static_cast<double>(j) + static_cast<double>(10 * at(j) - l90) / (10.0 * (at(j) - at(j + 1)));
          const double t10 =
              static_cast<double>(m - 1) + static_cast<double>(10 * at(m - 1) - l10) / (10.0 * (at(m - 1) - at(m)));
          fallSum += t10 - t90;
          ++fallCount;
        }
      }
      state = kLow;
      confirmed = i;
    }
    // Adds 2 above the middle, 1 on it and 0 below. This comes after the edge handling, so at an
    // edge cum does not yet include sample i.
    cum += (2 * v > mm ? 1 : 0) + (2 * v >= mm ? 1 : 0);
  }
  const double step = dT;
  // A dT that is NaN, infinite, zero or negative removes the times and the frequency but not the
  // duty.
  const bool timed = std::isfinite(step) && step > 0;
  // Two rising edges are the least that enclose a whole period; the parts before the first and
  // after the last are left out.
  if (risings >= 2) {
    // Both counts are in half samples, hence the factor 2. With 70 low and 30 high samples, rises
    // at 70 and 970 enclose 270 high samples: 540 / 1800 = 0.3.
    out.f[ctl::kDuty] = {true, static_cast<double>(lastAbove - firstAbove) / static_cast<double>(2 * (lastIndex - firstIndex))};
    // Averages over the periods between the first and last crossing: 10 rises make 9 periods. The
    // result is compared exactly, so a change in the order of these operations can alter the last
    // bit.
    const double period = (lastCrossing - firstCrossing) / static_cast<double>(risings - 1) * step;
    if (timed && std::isfinite(period) && period > 0) {
      out.f[ctl::kPeriodS] = {true, period};
      out.f[ctl::kFrequencyHz] = {true, 1.0 / period};
    }
  }
  if (timed && riseCount > 0) out.f[ctl::kRiseS] = {true, riseSum / static_cast<double>(riseCount) * step};
  if (timed && fallCount > 0) out.f[ctl::kFallS] = {true, fallSum / static_cast<double>(fallCount) * step};
  return out;
}

// Random signals of every kind the scan passes over in blocks: noise
// around the band's edges and the middle level, runs of random lengths,
// single-sample spikes, square waves whose edges fall on, just before and
// just after block boundaries, slow ramps; lengths from 1 to a few
// thousand, and the samples starting at every alignment.
TEST(Figures, FastScanMatchesTheDefinitionOnRandomSignals) {
  std::uint32_t seed = 12345;
  auto rnd = [&](unsigned k) {
    // The low 8 bits are dropped and the other 24 scaled, giving 0 to k - 1. Values depend on the
    // order of calls, so an added call changes all later signals.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<unsigned>((static_cast<std::uint64_t>(seed >> 8) * k) >> 24);
  };
  const int kKinds = 6;
  for (int round = 0; round < 3000; ++round) {
    const int kind = round % kKinds;
    // Every seventh round is kept to 1 to 40 samples, shorter than many blocks; the others go up
    // to 3000.
    const std::size_t n = 1 + rnd(round % 7 == 0 ? 40 : 3000);
    // hi is at least lo + 1 and at most 255, so the range never wraps a byte.
    const unsigned lo = rnd(200), hi = lo + 1 + rnd(255 - lo);  // the signal's range
    const unsigned mid = (lo + hi) / 2, span = hi - lo;
    // The guard keeps the unsigned subtraction from going below 0.
    const unsigned bandTop = mid + (span + 19) / 20, bandBottom = mid > span / 20 ? mid - span / 20 : 0;
    // Levels near what decides: the band's edges, the middle level, 10 % and 90 %.
    const unsigned near[] = {lo, hi, bandTop, bandBottom, mid, mid + 1, lo + span / 10, hi - span / 10};
    // Moves a level by -2 to 2 and clamps it to the signal's range, so samples land just before,
    // on and just after the levels that decide.
    auto around = [&](unsigned v) {
      const int d = static_cast<int>(rnd(5)) - 2;
      const int x = static_cast<int>(v) + d;
      return static_cast<std::uint8_t>(x < static_cast<int>(lo) ? lo : x > static_cast<int>(hi) ? hi : x);
    };
    // The 16 spare bytes leave room for the offset of 0 to 15 chosen next.
    std::vector<std::uint8_t> buffer(n + 16);
    const std::size_t offset = rnd(16);
    std::uint8_t* s = buffer.data() + offset;
    const unsigned period = 1 + rnd(200), block = 16u << rnd(3);
    for (std::size_t i = 0; i < n;) {
      switch (kind) {
        case 0:  // noise around the decisive levels
          s[i++] = around(near[rnd(8)]);
          break;
        case 1: {  // runs
          const std::uint8_t v = around(near[rnd(8)]);
          // About half of the runs are 1 to 8 samples long and the others 1 to 150, long enough to
          // cover whole blocks.
          for (unsigned r = 1 + rnd(rnd(2) ? 8 : 150); r && i < n; --r) s[i++] = v;
          break;
        }
        case 2:  // spikes on a quiet level
          s[i++] = rnd(60) == 0 ? static_cast<std::uint8_t>(rnd(2) ? hi : lo) : around(near[4]);
          break;
        case 3: {  // edges at block boundaries, give or take a sample
          // The next block boundary, moved by -1, 0 or 1: from sample 0 with blocks of 64 it is
          // 63, 64 or 65.
          const std::size_t edge = (i / block + 1) * block + rnd(3) - 1;
          const std::uint8_t v = around(rnd(2) ? hi : lo);
          while (i < n && i < edge) s[i++] = v;
          // When i already stands on the edge the loop above writes nothing, and this sample is
          // what moves i forward.
          if (i < n && i == edge) s[i++] = around(near[rnd(8)]);
          break;
        }
        case 4:  // square wave with noise
          s[i] = around((i / period) % 2 ? hi : lo), ++i;
          break;
        default: {  // ramps up and down through the band
          const unsigned len = 1 + rnd(40);
          // r runs from 0 to len, so each sample lies between lo and hi whichever way the ramp
          // goes.
          for (unsigned r = 0; r <= len && i < n; ++r)
            s[i++] = static_cast<std::uint8_t>(lo + span * ((i / len) % 2 ? len - r : r) / len);
          break;
        }
      }
    }
    // A dT of 0 in every eleventh round checks that both sides leave the same times undefined.
    const float dT = round % 11 == 0 ? 0.0f : 1e-3f;
    const Figures want = Reference(s, static_cast<std::int64_t>(n), dT);
    const Figures got = ctl::ComputeFigures(s, static_cast<std::int64_t>(n), dT);
    for (int k = 0; k < ctl::kFigureCount; ++k) {
      // Whether a figure is defined is compared first; a value counts only where the reference has
      // one. The message names round and kind, which the fixed seed makes repeatable.
      ASSERT_EQ(got.f[k].defined, want.f[k].defined) << "round " << round << " kind " << kind << " " << ctl::kFigureNames[k];
      if (want.f[k].defined)
        ASSERT_EQ(got.f[k].value, want.f[k].value) << "round " << round << " kind " << kind << " " << ctl::kFigureNames[k];
    }
  }
}

}  // namespace
