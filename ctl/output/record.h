// A capture record as scopectl's outputs see it, where their text goes,
// and the number text they share (pure: no platform calls).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "viewer/report.h"

namespace ctl {

struct Record {
  const std::uint8_t* bytes;  // the whole record
  std::int32_t size;          // its length in bytes
  bool hasFormat;             // taken from the clipboard (not read from a file)
  std::uint32_t format;       // the clipboard format identifier
  std::string formatName;     // its registered name (single-byte text)
};

// Where a writer's text goes: buffered, handed on in pieces of up to 64 KiB.
// After the first failed hand-on nothing more is handed on and ok() stays
// false.
class Sink {
 public:
  static const std::size_t kSize = 65536;  // on the heap: a sink is cheap on any stack
  using Flush = bool (*)(void* context, const char* data, std::size_t n);
  Sink(Flush flush, void* context) : flush_(flush), context_(context) {}
  ~Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  void Put(const char* data, std::size_t n);
  void Put(const char* text);
  void Put(const std::string& s) { Put(s.data(), s.size()); }
  void Put(char c);
  // Hands on what is buffered; returns ok().
  bool Finish();
  bool ok() const { return ok_; }

 private:
  Flush flush_;
  void* context_;
  bool ok_ = true;
  std::size_t used_ = 0;
  std::unique_ptr<char[]> buffer_{new char[kSize]};
};

// A sink that appends to a string.
struct StringSink {
  std::string text;
  Sink sink{[](void* c, const char* d, std::size_t n) {
              static_cast<StringSink*>(c)->text.append(d, n);
              return true;
            },
            this};
};

// Shortest text that reads back to exactly the same value ("0.1", "1e-06",
// "-0"); "NaN", "Infinity", "-Infinity" for the values that have no number.
std::string FloatText(float value);
std::string DoubleText(double value);
// Integers as decimal text.
std::string IntText(long long value);

// The samples of a record: every byte from offset 36 on, however long.
std::int64_t SampleCount(const Record& r);
const std::uint8_t* Samples(const Record& r);

// The fields of the header in record order, with their texts.
struct HeaderTexts {
  scope::CaptureRecord r;
  std::string dT, Delay, Attenuator, AmpRange, AmpMid;
};
HeaderTexts Header(const Record& rec);

// The settings that make captures comparable (statistics are given per
// group of equal settings; watch says when they change), as index.csv
// names them: the record's dT, smpLen, Attenuator, AmpRange, AmpMid,
// DigMode and ChanMode, then the trigger's front and level ("" where not
// known).
constexpr int kSettingCount = 9;
constexpr int kRecordSettingCount = 7;
extern const char* const kSettingNames[kSettingCount];
using Settings = std::vector<std::string>;  // kSettingCount texts
Settings SettingsOf(const Record& r, const std::string& front = std::string(),
                    const std::string& level = std::string());

}  // namespace ctl
