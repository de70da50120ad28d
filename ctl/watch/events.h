// watch's event log (pure): one JSON object a line (NDJSON), strict JSON
// in UTF-8. Every line starts with the same five fields, so that a central
// store can key each capture by (station, run, sequence):
//   "schema"    kEventSchema; raised only when a field changes its meaning
//   "event"     start, settings, capture, missed, waiting, resumed,
//               application, removed, end
//   "time_utc"  "YYYY-MM-DDTHH:MM:SS.mmmZ"
//   "station"   the computer's name
//   "run"       an id of this watch run (RunId)
// Floats that are not numbers are strings ("NaN"), as in the capture JSON.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ctl/output/quoting.h"
#include "ctl/output/writers.h"

namespace ctl {

constexpr int kEventSchema = 1;

// What every line of one run carries. Both texts are UTF-8.
struct EventSource {
  std::string station;
  std::string run;
};

// An id unique to one watch run on one station: the start time to the
// millisecond and the process id, "20240501T123456789Z-1F40".
std::string RunId(int year, int month, int day, int hour, int minute, int second, int ms,
                  std::uint32_t processId);

// One event line under construction: the five common fields first, then
// the fields added in order; Finish() closes it with "}" and LF.
class EventLine {
 public:
  EventLine(const char* event, const std::string& timeUtc, const EventSource& source);
  // UTF-8 text (invalid bytes become U+FFFD, control characters escapes).
  EventLine& Text(const char* key, const std::string& utf8);
  // Single-byte text (a Label, a format name): bytes from 0x80 up as the
  // Latin-1 characters, as the capture JSON writes them.
  EventLine& Bytes(const char* key, const std::string& latin1);
  EventLine& Int(const char* key, long long value);
  EventLine& Unsigned(const char* key, unsigned long long value);
  EventLine& Bool(const char* key, bool value);
  EventLine& Null(const char* key);
  EventLine& TextList(const char* key, const std::vector<std::string>& utf8);
  // The capture's fields as the capture JSON has them (format to ChanMode).
  EventLine& RecordFields(const Record& record);
  // A value that is already JSON (an object built with JsonObject).
  EventLine& Raw(const char* key, const std::string& json);
  std::string Finish();

 private:
  void Key(const char* key);
  std::string text_;
};

// The names of the settings (record.h) that differ from one capture to
// the next (before: the one before's; none when it is empty: the first
// capture has nothing to differ from).
std::vector<std::string> ChangedSettings(const Settings& before, const Settings& now);

// The sequences of the capture events in an event log's whole lines.
std::vector<std::uint32_t> CaptureEventSequences(const std::string& ndjson);

// The heartbeat's one line: "so far 12 stored, 0 missed, 4 a minute, 0 to
// store, 1.2 GB free" (free left out when unknown): captures stored and
// missed since the start, taken in the last minute, waiting in the spool.
struct Heartbeat {
  std::uint64_t stored = 0, missed = 0, lastMinute = 0, queued = 0;
  bool freeKnown = false;
  std::uint64_t freeBytes = 0;
};
std::string HeartbeatText(const Heartbeat& h);

}  // namespace ctl
