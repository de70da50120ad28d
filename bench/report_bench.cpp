// Report text for a 10000-byte record: BuildReport against a plain
// std::ostringstream version of the same report (checked to give the same
// bytes before timing).
#include <benchmark/benchmark.h>

#include <bitset>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/report.h"

namespace {

// The patterned bytes vary the samples and the small header fields. The copies then set the label
// at bytes 0 to 5 and five floats at bytes 12 to 31, so that those print as ordinary decimals;
// bytes 6 to 11 and 32 to 35 keep the pattern.
std::vector<std::uint8_t> Record() {
  std::vector<std::uint8_t> r(scope::kRecordBufferSize);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
  const float f[5] = {1e-6f, -5e-4f, 10.0f, 5.0f, 0.25f};
  std::memcpy(r.data(), "CH1WAV", 6);
  std::memcpy(r.data() + 12, f, sizeof f);
  return r;
}

// Sign-extends to 32 bits, drops leading zeros and keeps the first eight digits left, which are
// the highest ones: 0x0123 is 100100011 and gives 10010001. Zero keeps one digit and is padded to
// 00000000; a negative value starts at bit 31.
std::string Bits8(std::int16_t v) {
  std::string s = std::bitset<32>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v))).to_string();
  s.erase(0, std::min(s.find('1'), s.size() - 1));
  return s.size() < 8 ? std::string(8 - s.size(), '0') + s : s.substr(0, 8);
}

std::string Baseline(std::int32_t size, std::uint32_t format, const char* name,
                     const std::uint8_t* b) {
  std::ostringstream o;
  o << "scopeclip.dll test\nBufLen=" << size << ". ";
  const std::int32_t held = scope::HeldCount(size);
  // Reads at or past the held count give 0, so a short record still prints every header field.
  auto byte = [&](int i) { return i < held ? b[i] : std::uint8_t{0}; };
  // Bytes 8 to 11 are read high byte first, bytes 32 to 35 low byte first. With Record's pattern,
  // bytes 0x29 and 0x4C make smpLen 10572.
  auto be16 = [&](int i) { return static_cast<std::int16_t>(byte(i) << 8 | byte(i + 1)); };
  auto le16 = [&](int i) { return static_cast<std::int16_t>(byte(i) | byte(i + 1) << 8); };
  auto flt = [&](int i) {
    std::uint8_t x[4] = {byte(i), byte(i + 1), byte(i + 2), byte(i + 3)};
    float f;
    std::memcpy(&f, x, 4);
    return static_cast<double>(f);
  };
  o << "Format=0x" << std::uppercase << std::hex << format << std::dec << ". FormatName='"
    << name << "'.\nLabel='";
  // A zero byte is skipped and does not end the label.
  for (int i = 0; i < 6; ++i)
    if (byte(i)) o << static_cast<char>(byte(i));
  // The int casts make the 8-bit fields print as numbers, not characters. Precision stays set
  // until changed: nine decimals for dT and Delay, three for the rest.
  o << "'\nAtrLen=" << int(static_cast<std::int8_t>(byte(6)))
    << " smpGrid=" << int(static_cast<std::int8_t>(byte(7))) << " smpLen=" << be16(8)
    << " smpTrig=" << be16(10) << "\n" << std::fixed << std::setprecision(9) << "dT=" << flt(12)
    << " Delay=" << flt(16) << std::setprecision(3) << " Attenuator=" << flt(20)
    << " AmpRange=" << flt(24) << " AmpMid=" << flt(28) << "\n DigMode=0b" << Bits8(le16(32))
    << " ChanMode=0b" << Bits8(le16(34)) << "\n---------------------------\n";
  // Samples start at byte 36; with 36 bytes or fewer held, the list stays empty.
  for (std::int32_t i = 0; i + 36 < held; ++i) o << i << ':' << int(b[36 + i]) << ',';
  o << "\n---------------------------";
  return o.str();
}

// The output buffer is allocated once, outside the timed loop, while the baseline builds a new
// stream and string in each pass.
void BM_BuildReport(benchmark::State& state) {
  const auto record = Record();
  std::string out(scope::kReportCapacity, '\0');
  std::size_t n = 0;
  for (auto _ : state) {
    n = scope::BuildReport(10000, 0xC1F3, "VARNIK Capture Record", record.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts report text produced, not record bytes read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_OstringstreamBaseline(benchmark::State& state) {
  const auto record = Record();
  std::size_t n = 0;
  for (auto _ : state) {
    std::string s = Baseline(10000, 0xC1F3, "VARNIK Capture Record", record.data());
    n = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

BENCHMARK(BM_BuildReport);
BENCHMARK(BM_OstringstreamBaseline);

}  // namespace

int main(int argc, char** argv) {
  // Both sides must produce the same bytes, or the comparison means nothing.
  const auto record = Record();
  std::string ours(scope::kReportCapacity, '\0');
  // BuildReport fills the buffer first, then its returned length trims the unused tail, which
  // would otherwise make the comparison fail.
  ours.resize(scope::BuildReport(10000, 0xC1F3, "VARNIK Capture Record", record.data(), ours.data()));
  if (ours != Baseline(10000, 0xC1F3, "VARNIK Capture Record", record.data())) {
    std::fprintf(stderr, "baseline and BuildReport differ\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
