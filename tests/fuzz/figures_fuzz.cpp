// libFuzzer target: the figures of any samples at any dT, judged by any
// limits SPEC under any scale. Input: 4 bytes of dT (a float's bits), one
// byte n, n bytes of "SPEC|SCALE" text, then the samples. Invariants: the
// levels are ordered and consistent (min <= mean <= max, pp = max - min,
// ac_rms <= rms), a defined figure is a finite number in its range, and
// the CSV and JSON forms are well formed (one field a column, no bare
// non-finite numbers) whatever the limits said.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "ctl/output/figures.h"

namespace {

std::size_t Fields(const std::string& line) {
  std::size_t n = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  float dT;
  std::memcpy(&dT, data, 4);
  const std::size_t textSize = data[4] < size - 5 ? data[4] : size - 5;
  const std::string text(reinterpret_cast<const char*>(data + 5), textSize);
  const std::uint8_t* samples = data + 5 + textSize;
  const std::int64_t n = static_cast<std::int64_t>(size - 5 - textSize);

  const ctl::Figures f = ctl::ComputeFigures(samples, n, dT);
  Check(f.f[ctl::kSamples].defined && f.f[ctl::kSamples].value == static_cast<double>(n));
  for (int k = 0; k < ctl::kFigureCount; ++k)
    if (f.f[k].defined) Check(std::isfinite(f.f[k].value));
  if (n == 0) {
    for (int k = ctl::kMin; k < ctl::kFigureCount; ++k) Check(!f.f[k].defined);
  } else {
    const double mn = f.f[ctl::kMin].value, mx = f.f[ctl::kMax].value, mean = f.f[ctl::kMean].value;
    Check(f.f[ctl::kMin].defined && f.f[ctl::kMax].defined && f.f[ctl::kMean].defined);
    Check(0 <= mn && mn <= mx && mx <= 255);
    Check(f.f[ctl::kPp].value == mx - mn);
    Check(mn - 1e-9 <= mean && mean <= mx + 1e-9);
    Check(f.f[ctl::kAcRms].value <= f.f[ctl::kRms].value + 1e-6);
    Check(f.f[ctl::kRms].value >= 0 && f.f[ctl::kAcRms].value >= 0);
    if (mn == mx)
      for (int k = ctl::kFrequencyHz; k < ctl::kFigureCount; ++k) Check(!f.f[k].defined);
  }
  if (f.f[ctl::kDuty].defined) Check(0 <= f.f[ctl::kDuty].value && f.f[ctl::kDuty].value <= 1);
  Check(f.f[ctl::kPeriodS].defined == f.f[ctl::kFrequencyHz].defined);
  if (f.f[ctl::kPeriodS].defined) {
    Check(f.f[ctl::kPeriodS].value > 0);
    Check(f.f[ctl::kFrequencyHz].value > 0);
  }
  const bool usableDt = std::isfinite(dT) && dT > 0;
  if (!usableDt)
    for (int k : {ctl::kFrequencyHz, ctl::kPeriodS, ctl::kRiseS, ctl::kFallS}) Check(!f.f[k].defined);
  for (int k : {ctl::kRiseS, ctl::kFallS})
    if (f.f[k].defined) Check(f.f[k].value >= 0);

  // The limits and the scale from the text, as a command line gives them.
  const std::size_t bar = text.find('|');
  std::vector<ctl::Limit> limits;
  ctl::Scale scale;
  std::string error;
  if (!ctl::ParseLimits(text.substr(0, bar), &limits, &error)) {
    Check(!error.empty());
    limits.clear();
  }
  if (bar != std::string::npos && !ctl::ParseScale(text.substr(bar + 1), &scale, &error)) scale = ctl::Scale();
  if (scale.on) scale.unit = "V";
  const ctl::Verdict v = ctl::Judge(ctl::Scaled(f, scale), limits, scale);
  Check(v.judged == !limits.empty());
  Check(v.pass == v.failing.empty());
  Check(v.why.size() == v.failing.size());

  const std::string header = ctl::FiguresCsvHeader(scale, v.judged);
  const std::string row = ctl::FiguresCsvRow(f, scale, v);
  Check(Fields(header) == Fields(row));
  const std::string json = ctl::FiguresJsonObject(f, scale, v);
  Check(json.front() == '{' && json.back() == '}');
  for (const char* bad : {"nan", "inf", "NaN", "Infinity", ":,", ":}"}) Check(json.find(bad) == std::string::npos);
  return 0;
}
