#include "ctl/watch/events.h"

#include <cstdio>

#include "ctl/watch/budget.h"

namespace ctl {

std::string RunId(int year, int month, int day, int hour, int minute, int second, int ms,
                  std::uint32_t processId) {
  // With a four-digit year the id has at most 28 characters: 20 up to the dash and 8 hex digits.
  // The fixed-width time makes ids sort by start.
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%03dZ-%X", year, month, day, hour,
                minute, second, ms, static_cast<unsigned>(processId));
  return text;
}

EventLine::EventLine(const char* event, const std::string& timeUtc, const EventSource& source) {
  // The first field has no comma before it, which lets Key put one before each later field.
  text_ = "{\"schema\":" + std::to_string(kEventSchema);
  Text("event", event);
  Text("time_utc", timeUtc);
  Text("station", source.station);
  Text("run", source.run);
}

void EventLine::Key(const char* key) {
  text_ += ',';
  text_ += JsonString(key);
  text_ += ':';
}

EventLine& EventLine::Text(const char* key, const std::string& utf8) {
  Key(key);
  text_ += JsonString(utf8);
  return *this;
}

EventLine& EventLine::Bytes(const char* key, const std::string& latin1) {
  Key(key);
  text_ += JsonString(Latin1ToUtf8(latin1));
  return *this;
}

EventLine& EventLine::Int(const char* key, long long value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

EventLine& EventLine::Unsigned(const char* key, unsigned long long value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

EventLine& EventLine::Bool(const char* key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

EventLine& EventLine::Null(const char* key) {
  Key(key);
  text_ += "null";
  return *this;
}

EventLine& EventLine::TextList(const char* key, const std::vector<std::string>& utf8) {
  Key(key);
  text_ += '[';
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += JsonString(utf8[i]);
  }
  text_ += ']';
  return *this;
}

EventLine& EventLine::RecordFields(const Record& record) {
  text_ += ',';
  StringSink s;
  WriteJsonFields(record, s.sink);
  s.sink.Finish();
  text_ += s.text;
  return *this;
}

EventLine& EventLine::Raw(const char* key, const std::string& json) {
  Key(key);
  text_ += json;
  return *this;
}

// RunLog::End inserts fields two characters before the end, so the line must keep closing with
// exactly these two.
std::string EventLine::Finish() { return text_ + "}\n"; }

std::vector<std::string> ChangedSettings(const Settings& before, const Settings& now) {
  std::vector<std::string> changed;
  if (before.empty()) return changed;
  for (int k = 0; k < kSettingCount; ++k) {
    const std::string none;
    const std::string& b = k < static_cast<int>(before.size()) ? before[k] : none;
    const std::string& n = k < static_cast<int>(now.size()) ? now[k] : none;
    if (b != n) changed.push_back(kSettingNames[k]);
  }
  return changed;
}

// Takes the number after the first "sequence" key that follows the event name; RunLog::Captured
// writes it ahead of the record's fields. The event name has to be checked because removed events
// carry a sequence too.
std::vector<std::uint32_t> CaptureEventSequences(const std::string& ndjson) {
  std::vector<std::uint32_t> found;
  static const char kCapture[] = "\"event\":\"capture\",";
  static const char kSequence[] = "\"sequence\":";
  for (std::size_t at = 0; at < ndjson.size();) {
    std::size_t end = ndjson.find('\n', at);
    if (end == std::string::npos) end = ndjson.size();  // a last line without its end is not whole
    else {
      const std::size_t e = ndjson.find(kCapture, at);
      if (e != std::string::npos && e < end) {
        const std::size_t s = ndjson.find(kSequence, e);
        if (s != std::string::npos && s < end) {
          std::size_t i = s + sizeof kSequence - 1;
          std::uint64_t n = 0;
          const std::size_t first = i;
          // The bound on n ends the loop before 64 bits can overflow: 4294967296 stops it and is
          // then rejected below.
          while (i < end && ndjson[i] >= '0' && ndjson[i] <= '9' && n <= 0xFFFFFFFFu)
            n = n * 10 + static_cast<unsigned>(ndjson[i++] - '0');
          if (i > first && i < end && (ndjson[i] == ',' || ndjson[i] == '}') && n <= 0xFFFFFFFFu)
            found.push_back(static_cast<std::uint32_t>(n));
        }
      }
    }
    at = end + 1;
  }
  return found;
}

std::string HeartbeatText(const Heartbeat& h) {
  // Worded unlike the closing line ("stored N captures, missed M in DIR"):
  // a script that reads the closing line must never take this one for it.
  std::string t = "so far " + std::to_string(h.stored) + " stored, " + std::to_string(h.missed) +
                  " missed, " + std::to_string(h.lastMinute) + " a minute, " + std::to_string(h.queued) +
                  " to store";
  if (h.freeKnown) t += ", " + SizeText(h.freeBytes) + " free";
  return t;
}

}  // namespace ctl
