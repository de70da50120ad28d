#include "ctl/trigger/trigger_settings.h"

#include <charconv>
#include <vector>

#include "scopelib/drivecore.h"

namespace ctl {

const char kTriggerColumns[] = "trigger_front,trigger_level,trigger_level_source,trigger_level_age_s";

namespace {

const char* SourceWord(LevelSource s) { return s == LevelSource::kShown ? "shown" : s == LevelSource::kSet ? "set" : "none"; }

template <typename T>
bool ReadNumber(const std::string& text, T* value) {
  // Digits only, without a sign or leading zeros: what this code writes.
  if (text.empty() || text[0] < '0' || text[0] > '9' || (text.size() > 1 && text[0] == '0')) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t space = text.find(' ', at);
    words.push_back(text.substr(at, space == std::string::npos ? std::string::npos : space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return words;
}

}  // namespace

std::string EncodeReading(const TriggerReading& r) {
  return std::to_string(r.front) + " " + std::to_string(r.level) + " " + SourceWord(r.source) + " " +
         std::to_string(r.setAt);
}

bool DecodeReading(const std::string& text, TriggerReading* r) {
  const std::vector<std::string> w = Words(text);
  if (w.size() != 4) return false;
  TriggerReading got;
  std::int32_t level = 0;
  if (!ReadNumber(w[0], &got.front) || got.front > 3) return false;
  if (w[1] == "-1") level = -1;
  else if (!ReadNumber(w[1], &level) || level > 255) return false;
  got.level = level;
  if (w[2] == "none") got.source = LevelSource::kNone;
  else if (w[2] == "shown") got.source = LevelSource::kShown;
  else if (w[2] == "set") got.source = LevelSource::kSet;
  else return false;
  if (!ReadNumber(w[3], &got.setAt)) return false;
  // A level has its source, and a source its level.
  if ((got.level < 0) != (got.source == LevelSource::kNone)) return false;
  *r = got;
  return true;
}

TriggerFields FieldsOf(const TriggerReading& r, std::uint64_t takenAt) {
  TriggerFields f;
  if (const char* caption = scope::FrontCaption(r.front)) f.front = caption;
  if (r.level >= 0 && r.source != LevelSource::kNone) {
    f.level = std::to_string(r.level);
    f.source = SourceWord(r.source);
    // A clock set back since the level was set gives no negative age.
    if (r.source == LevelSource::kSet)
      f.ageS = std::to_string(takenAt > r.setAt ? (takenAt - r.setAt) / 10000000u : 0u);
  }
  return f;
}

std::string TriggerCsv(const TriggerFields& f) {
  // No field ever needs quoting: "/", "\", "X", digits, two words.
  return "," + f.front + "," + f.level + "," + f.source + "," + f.ageS;
}

std::string KeptLevelText(const KeptLevel& k, const std::string& setUtc) {
  return "scopectl trigger level\r\nlevel=" + std::to_string(k.level) + "\r\nset_utc=" + setUtc +
         "\r\nset_filetime=" + std::to_string(k.setAt) + "\r\nprocess=" + std::to_string(k.process) + "\r\n";
}

bool ParseKeptLevel(const std::string& text, KeptLevel* k) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  if (lines.empty() || lines[0] != "scopectl trigger level") return false;
  KeptLevel got;
  bool level = false, when = false, process = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = l.substr(0, eq), value = l.substr(eq + 1);
    if (name == "level") level = ReadNumber(value, &got.level) && got.level <= 255;
    else if (name == "set_filetime") when = ReadNumber(value, &got.setAt);
    else if (name == "process") process = ReadNumber(value, &got.process);
  }
  if (!level || !when || !process) return false;
  *k = got;
  return true;
}

TriggerReading ReadingOf(std::int32_t front, std::uint32_t process, std::uint64_t started, const KeptLevel* kept) {
  TriggerReading r;
  r.front = front >= 1 && front <= 3 ? front : 0;
  // A process id is given out again once its process ended: the level
  // counts only for a process that was running when it was set.
  if (kept != nullptr && process != 0 && kept->process == process && started != 0 && started <= kept->setAt) {
    r.level = kept->level;
    r.source = LevelSource::kSet;
    r.setAt = kept->setAt;
  }
  return r;
}

}  // namespace ctl
