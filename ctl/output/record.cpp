#include "ctl/output/record.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ctl {

void Sink::Put(const char* data, std::size_t n) {
  while (n > 0) {
    if (used_ == kSize && !Finish()) return;
    std::size_t room = kSize - used_;
    const std::size_t take = n < room ? n : room;
    std::memcpy(buffer_.get() + used_, data, take);
    used_ += take;
    data += take;
    n -= take;
  }
}

void Sink::Put(const char* text) { Put(text, std::strlen(text)); }

void Sink::Put(char c) {
  if (used_ == kSize && !Finish()) return;
  buffer_[used_++] = c;
}

bool Sink::Finish() {
  if (ok_ && used_ > 0) ok_ = flush_(context_, buffer_.get(), used_);
  used_ = 0;
  return ok_;
}

namespace {

template <typename T>
std::string Shortest(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

std::string FloatText(float value) { return Shortest(value); }
std::string DoubleText(double value) { return Shortest(value); }
std::string IntText(long long value) { return std::to_string(value); }

HeaderTexts Header(const Record& rec) {
  HeaderTexts h{scope::DecodeCaptureRecord(rec.bytes, rec.size), {}, {}, {}, {}, {}};
  h.dT = FloatText(h.r.dT);
  h.Delay = FloatText(h.r.Delay);
  h.Attenuator = FloatText(h.r.Attenuator);
  h.AmpRange = FloatText(h.r.AmpRange);
  h.AmpMid = FloatText(h.r.AmpMid);
  return h;
}

std::int64_t SampleCount(const Record& r) {
  return r.size > scope::kHeaderSize ? r.size - scope::kHeaderSize : 0;
}

const std::uint8_t* Samples(const Record& r) { return r.bytes + scope::kHeaderSize; }

const char* const kSettingNames[kSettingCount] = {"dT",      "smpLen",   "Attenuator",    "AmpRange",     "AmpMid",
                                                  "DigMode", "ChanMode", "trigger_front", "trigger_level"};

Settings SettingsOf(const Record& r, const std::string& front, const std::string& level) {
  const HeaderTexts h = Header(r);
  return {h.dT,      IntText(h.r.smpLen),     h.Attenuator,
          h.AmpRange, h.AmpMid,               IntText(h.r.DigMode),
          IntText(h.r.ChanMode), front,       level};
}

}  // namespace ctl
