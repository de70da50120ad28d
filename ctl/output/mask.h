// Masks (pure): a band per sample made from one or more golden captures
// (their envelope, widened by a tolerance in level and in time), written
// as text a person can read and diff, and the judge that counts the
// samples of a capture outside the band. One pass of two comparisons a
// sample.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ctl/output/figures.h"
#include "ctl/output/record.h"

namespace ctl {

// The settings a mask was made with, and that a capture must share to be
// judged against it: dT, smpLen, smpTrig, Attenuator, AmpRange, AmpMid,
// DigMode, ChanMode, as the index writes them, then the sample count.
constexpr int kMaskSettingCount = 9;
extern const char* const kMaskSettingNames[kMaskSettingCount];
std::vector<std::string> MaskSettingsOf(const Record& r);

struct Mask {
  struct Source {
    std::string file, label, utc;  // UTF-8
  };
  std::vector<Source> sources;
  std::vector<std::string> settings;  // kMaskSettingCount texts
  // The tolerance as asked: level in the unit given (raw counts, or the
  // scaled unit), samples either side; levelRaw the level in raw counts.
  double level = 0, levelRaw = 0;
  std::int64_t samples = 0;
  std::string unit;  // "" for raw counts (UTF-8)
  std::vector<std::uint8_t> lo, hi;  // the band, a pair a sample
};

// Builds a mask one golden capture at a time, so that only one is in
// memory.
class MaskMaker {
 public:
  // False with *error naming the first setting in which the capture
  // differs from the first golden (never merged).
  bool Add(const Record& r, const Mask::Source& source, std::string* error);
  // The envelope widened: each sample's band covers its neighbours within
  // `samples` either side, then `levelRaw` counts down and up (clamped to
  // 0-255).
  Mask Finish(double level, double levelRaw, std::int64_t samples, const std::string& unit);
  std::size_t count() const { return mask_.sources.size(); }

 private:
  Mask mask_;
};

// "LEVEL" or "LEVEL,SAMPLES": a level of 0 or more, whole samples of 0 or
// more (a million at most).
bool ParseTolerance(const std::string& text, double* level, std::int64_t* samples, std::string* error);

// The mask file: one line of header (format, sources, settings,
// tolerance), then one line a sample "[lo,hi]"; the whole a JSON object.
std::string MaskHeaderText(const Mask& m);
void WriteMask(const Mask& m, Sink& out);
// Reads it back; false with *error for anything else.
bool ReadMask(const std::string& text, Mask* m, std::string* error);

// Judges a capture against the mask into *v (judged, pass, why, and the
// mask's own fields). A capture whose settings differ is not judged: it
// fails with the reason "settings" and the field named.
void JudgeMask(const Mask& m, const Record& r, Verdict* v);

}  // namespace ctl
