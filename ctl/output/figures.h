// The figures of a capture (pure: no platform calls), the limits that
// judge them, the user's scale, and their text, CSV and JSON forms. One
// definition for every command that shows figures (measure, watch, plot).
//
// Levels are in the record's raw counts (0-255), times in seconds from dT.
// Edges are crossings of the middle level (min + max) / 2 with a
// hysteresis band of 10 % of the span around it: a rising edge is counted
// once the signal, having been at or below the band's bottom, reaches its
// top (falling the other way round), so noise smaller than the band makes
// no edges. The time of a crossing is interpolated linearly between the
// two samples on either side of the level.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ctl/output/record.h"

namespace ctl {

// The figures in the order of their CSV columns.
enum FigureId : int {
  kSamples, kMin, kMax, kPp, kMean, kRms, kAcRms,  // levels (kMin..kAcRms)
  kFrequencyHz, kPeriodS, kDuty, kRiseS, kFallS,   // times and duty
  kFigureCount
};

// Their names, as JSON keys, CSV columns and in a limits SPEC.
extern const char* const kFigureNames[kFigureCount];

// Whether the figure is a level (scaled by --scale).
inline bool IsLevel(int id) { return id >= kMin && id <= kAcRms; }

struct Figure {
  bool defined;
  double value;
};

struct Figures {
  Figure f[kFigureCount];
};

// The figures of n samples taken dT seconds apart.
//   samples  n
//   min, max, pp = max - min, mean, rms, ac_rms (RMS about the mean):
//            not defined without samples.
//   period_s the mean distance between the first and the last rising
//            crossing over the whole periods between them, times dT;
//            frequency_hz = 1 / period_s; not defined with fewer than two
//            rising crossings (fewer than one whole period), for a constant
//            signal, or when dT is not a positive finite number.
//   duty     the share of the samples above the middle level from the
//            first to the last rising crossing (0 to 1; a sample on the
//            level counts half); needs one whole period, not dT.
//   rise_s   the mean time of the rising edges from the last sample at or
//            below 10 % of the span before the edge to 90 % of the span;
//            an edge that does not come from below 10 % or does not reach
//            90 % before the next falling edge does not count; not defined
//            without such an edge or without a usable dT. fall_s the same
//            from 90 % down to 10 %.
Figures ComputeFigures(const std::uint8_t* samples, std::int64_t n, float dT);
Figures FiguresOf(const Record& r);

// The user's scale for the levels: value = a x raw + b, in `unit`.
struct Scale {
  bool on = false;
  double a = 1, b = 0;
  std::string unit;      // as typed (the console's code page): text and CSV
  std::string unitUtf8;  // the same as UTF-8: JSON
};
// "A,B": two decimal numbers ("0.02,-2.56", "1e-3,0"); a not zero.
bool ParseScale(const std::string& text, Scale* scale, std::string* error);
// The level figures of the scaled signal a x raw + b: min and max (swapped
// when a < 0), mean and rms of the scaled samples; pp and ac_rms scale by
// |a| (an offset moves no difference). Others stay as they are.
Figures Scaled(const Figures& raw, const Scale& scale);

// One bound pair of a SPEC "name=low:high,...", either bound left out.
struct Limit {
  int figure;
  bool hasLow, hasHigh;
  double low, high;
};
// False with a message for an empty or malformed SPEC, an unknown name, a
// name given twice, a bound that is not a finite number, or low > high.
bool ParseLimits(const std::string& spec, std::vector<Limit>* limits, std::string* error);

// What the limits say of the figures (levels judged in the scaled unit
// when a scale is on). A figure outside its bounds (bounds included) or not
// defined fails.
struct Verdict {
  bool judged = false;          // limits (or a mask) were given
  bool pass = true;
  std::vector<int> failing;     // figure ids in SPEC order
  std::vector<std::string> why; // one line each: "pp = 145 outside 150:200"
  // A mask judged (mask.h): the samples outside its band, the first of
  // them (-1: none) and its time from the trigger; maskReason "settings"
  // when the capture's settings differ from the mask's (not judged),
  // "hits" when samples are outside, "" when it passed.
  bool masked = false;
  std::int64_t maskHits = 0, maskFirst = -1;
  double maskFirstS = 0;
  std::string maskReason;
};
Verdict Judge(const Figures& shown, const std::vector<Limit>& limits, const Scale& scale);

// The three forms of `measure`.
//   text: one line a figure "name  value" ("not defined"), the scaled value
//         and unit after it, then "verdict  pass" or "verdict  fail: names".
//   csv:  a header row and one row (CR LF); empty fields for figures not
//         defined; scaled levels as columns min_UNIT...; verdict,failing.
//   json: one object on one line; null for figures not defined; "scaled"
//         with "unit"; "verdict" and "failing".
void WriteFiguresText(const Figures& raw, const Scale& scale, const Verdict& v, Sink& out);
void WriteFiguresCsv(const Figures& raw, const Scale& scale, const Verdict& v, Sink& out);
void WriteFiguresJson(const Figures& raw, const Scale& scale, const Verdict& v, Sink& out);

// The CSV columns and one row of them, without a line break (for measure's
// CSV and as the figure columns of watch's index), and the JSON object
// (measure's line, and the figures of watch's capture event).
std::string FiguresCsvHeader(const Scale& scale, bool judged, bool masked = false);
std::string FiguresCsvRow(const Figures& raw, const Scale& scale, const Verdict& v);
std::string FiguresJsonObject(const Figures& raw, const Scale& scale, const Verdict& v);

// A figure's value as text: shortest text that reads back to the same
// double; "" when not defined.
std::string FigureText(const Figure& f);

}  // namespace ctl
