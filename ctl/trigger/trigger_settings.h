// The trigger settings watch records with every capture (pure): the front
// the application's front button shows, and the level. The application's
// windows show no level (its level box is empty between two settings), so
// the level is the last one `scopectl level` set on this computer, kept in
// a small per-user file with its time and the application's process, and
// used only while that same process runs: never a guess.
#pragma once
#include <cstdint>
#include <string>

namespace ctl {

enum class LevelSource { kNone, kShown, kSet };

struct TriggerReading {
  std::int32_t front = 0;   // 1 to 3, as the front button shows it; 0: unknown
  std::int32_t level = -1;  // 0 to 255; -1: unknown
  LevelSource source = LevelSource::kNone;
  std::uint64_t setAt = 0;  // kSet: when it was set (FILETIME, UTC)
  bool operator==(const TriggerReading& o) const {
    return front == o.front && level == o.level && source == o.source && setAt == o.setAt;
  }
  bool operator!=(const TriggerReading& o) const { return !(*this == o); }
};

// The reading as the spool keeps it with each capture ("1 200 set
// 133489...": front, level, source, time set), and read back; false for
// any other text.
std::string EncodeReading(const TriggerReading& r);
bool DecodeReading(const std::string& text, TriggerReading* r);

// The index's trigger columns (after the record's own), and their values
// for a capture taken at `takenAt` (FILETIME): the front's caption ("/",
// "\", "X"), the level, its source ("shown", "set") and its age in whole
// seconds at the take; "" where unknown.
extern const char kTriggerColumns[];
struct TriggerFields {
  std::string front, level, source, ageS;
};
TriggerFields FieldsOf(const TriggerReading& r, std::uint64_t takenAt);
// The four fields as CSV, each after a comma.
std::string TriggerCsv(const TriggerFields& f);

// What `scopectl level` keeps: the level it set, when, and the process of
// the application that took it.
struct KeptLevel {
  std::int32_t level = 0;
  std::uint64_t setAt = 0;    // FILETIME, UTC
  std::uint32_t process = 0;  // the settings dialog's process id
};
// The file's text (a few "name=value" lines a person can read), and read
// back: false when it is not such a file or a value is out of range.
std::string KeptLevelText(const KeptLevel& k, const std::string& setUtc);
bool ParseKeptLevel(const std::string& text, KeptLevel* k);

// The reading from what is seen now: the front the button shows (0:
// none), the application's process (0: not found) and when it started
// (FILETIME; 0: not known), and the kept level (null: none). The kept
// level counts only for the process that took it: an application started
// again since (under the same process id, too) has its own level, unknown
// here.
TriggerReading ReadingOf(std::int32_t front, std::uint32_t process, std::uint64_t started, const KeptLevel* kept);

}  // namespace ctl
