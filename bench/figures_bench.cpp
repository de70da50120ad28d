// measure and plot on a 100 M-sample capture (native, Google Benchmark):
// the figures against a bare pass that only sums the samples, and the
// SVG of the same capture (time and size).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ctl/output/figures.h"
#include "ctl/output/mask.h"
#include "ctl/output/plot.h"
#include "ctl/output/writers.h"

namespace {

constexpr std::size_t kSamples = 100000000;

// A square wave at dT 1 us with a little noise: range(0) = 0 gives 5 kHz
// (an edge every 100 samples, 1 M edges), 1 gives 5 Hz (an edge every
// 100 000 samples).
std::vector<std::uint8_t> Square(std::size_t half) {
  {
    std::vector<std::uint8_t> r(36 + kSamples);
    const float dT = 1e-6f;
    std::memcpy(&r[12], &dT, 4);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < kSamples; ++i) {
      seed = seed * 1103515245u + 12345u;
      r[36 + i] = static_cast<std::uint8_t>((i % (2 * half) < half ? 50 : 200) + (seed >> 28));
    }
    return r;
  }
}

const std::vector<std::uint8_t>& Capture(int which = 0) {
  static const std::vector<std::uint8_t> fast = Square(100);
  static const std::vector<std::uint8_t> slow = Square(100000);
  return which == 0 ? fast : slow;
}

void BM_BareSum(benchmark::State& state) {
  const std::vector<std::uint8_t>& r = Capture();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    const std::uint8_t* s = r.data() + 36;
    for (std::size_t i = 0; i < kSamples; ++i) sum += s[i];
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BareSum)->Unit(benchmark::kMillisecond);

void BM_Measure(benchmark::State& state) {
  const std::vector<std::uint8_t>& r = Capture(static_cast<int>(state.range(0)));
  const ctl::Record rec{r.data(), static_cast<std::int32_t>(r.size()), false, 0, ""};
  for (auto _ : state) {
    ctl::Figures f = ctl::FiguresOf(rec);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_Measure)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlotSvg(benchmark::State& state) {
  const std::vector<std::uint8_t>& r = Capture();
  const ctl::Record rec{r.data(), static_cast<std::int32_t>(r.size()), false, 0, ""};
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    ctl::Sink sink([](void* c, const char*, std::size_t n) { *static_cast<std::size_t*>(c) += n; return true; },
                   &bytes);
    ctl::WriteSvg(rec, sink);
    sink.Finish();
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PlotSvg)->Unit(benchmark::kMillisecond);

}  // namespace

// A mask made from the capture itself, widened by 20 counts: the judge
// against a bare pass that compares every sample with two bounds.
const ctl::Mask& MaskOfCapture() {
  static const ctl::Mask m = [] {
    const auto& c = Capture(0);
    ctl::MaskMaker maker;
    std::string error;
    maker.Add(ctl::Record{c.data(), static_cast<std::int32_t>(c.size()), false, 0, std::string()}, {"g", "", ""}, &error);
    return maker.Finish(20, 20, 0, "");
  }();
  return m;
}

void BM_BareBounds(benchmark::State& state) {
  const auto& c = Capture(0);
  const ctl::Mask& m = MaskOfCapture();
  for (auto _ : state) {
    const std::uint8_t* s = c.data() + 36;
    std::uint64_t outside = 0;
    for (std::size_t i = 0; i < kSamples; ++i) outside += (s[i] < m.lo[i]) | (s[i] > m.hi[i]);
    benchmark::DoNotOptimize(outside);
  }
}
BENCHMARK(BM_BareBounds)->Unit(benchmark::kMillisecond);

void BM_MaskJudge(benchmark::State& state) {
  const auto& c = Capture(0);
  const ctl::Mask& m = MaskOfCapture();
  for (auto _ : state) {
    ctl::Verdict v;
    ctl::JudgeMask(m, ctl::Record{c.data(), static_cast<std::int32_t>(c.size()), false, 0, std::string()}, &v);
    benchmark::DoNotOptimize(v.maskHits);
  }
}
BENCHMARK(BM_MaskJudge)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
