#include "ctl/watch/runlog.h"

#include "ctl/console.h"
#include "generated/buildversion.h"

namespace ctl {
namespace {

// Holds the lock until the end of the scope, so early returns release it too.
struct Locked {
  explicit Locked(CRITICAL_SECTION* l) : l_(l) { EnterCriticalSection(l_); }
  ~Locked() { LeaveCriticalSection(l_); }
  CRITICAL_SECTION* l_;
};

bool WriteErr(const std::string& s) {
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_ERROR_HANDLE), s.data(), static_cast<DWORD>(s.size()), &written,
                   nullptr) != 0;
}

}  // namespace

RunLog::RunLog() {
  InitializeCriticalSection(&lock_);
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console, which tells whether the heartbeat can be rewritten
  // in place.
  console_ = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  lastBeat_ = GetTickCount();  // into a file or pipe: the first line after a minute
}

RunLog::~RunLog() { DeleteCriticalSection(&lock_); }

bool RunLog::Begin(const std::string& dir, const std::string& optionsJson, bool ndjson, bool quiet,
                   std::string* error) {
  Locked l(&lock_);
  ndjson_ = ndjson;
  quiet_ = quiet;
  source_.station = StationName();
  source_.run = NewRunId();
  EventFile::Result r = log_.Open(dir, error);
  if (r == EventFile::Result::kFailed) return false;
  const std::string line = EventLine("start", NowUtc(), source_)
                               .Text("folder", AnsiToUtf8(dir))
                               .Raw("options", optionsJson)
                               .Text("version", SCOPE_BUILD_VERSION)
                               .Finish();
  r = log_.Append(line, error);
  if (r == EventFile::Result::kFailed) return false;
  if (r == EventFile::Result::kHeld) Held(*error);
  Out(line);
  return true;
}

void RunLog::Held(const std::string& error) {
  // One message per wait; Settled clears the flag once the lines are appended, so a later wait is
  // announced again.
  if (logHeld_) return;
  logHeld_ = true;
  Say(error + "; event lines wait and are appended as soon as it is free");
}

void RunLog::Settled(EventFile::Result r, const std::string& error) {
  if (r == EventFile::Result::kHeld) {
    Held(error);
  } else if (r == EventFile::Result::kDone && logHeld_) {
    logHeld_ = false;
    Say(log_.path() + " is free again: the event lines that waited are appended");
  }
}

void RunLog::Out(const std::string& line) {
  // The write is tried for each line, but only the first failure is reported.
  if (ndjson_ && !WriteOut(line) && !stdoutFailed_) {
    stdoutFailed_ = true;
    Say("cannot write the event lines to stdout (--ndjson): " + ErrorText(GetLastError()) +
        "; they still go to " + log_.path());
  }
}

void RunLog::Write(const std::string& line) {
  std::string error;
  if (log_.open()) {
    const EventFile::Result r = log_.Append(line, &error);
    if (r == EventFile::Result::kFailed && failed_.empty()) {
      failed_ = error;
      Say(error);
    }
    Settled(r, error);
  }
  Out(line);
}

namespace {

// The trigger settings of a capture event: each null where not known.
void TriggerJson(const TriggerFields& t, EventLine& e) {
  if (t.front.empty()) e.Null("trigger_front");
  else e.Text("trigger_front", t.front);
  if (t.level.empty()) e.Null("trigger_level");
  else e.Raw("trigger_level", t.level);
  if (t.source.empty()) e.Null("trigger_level_source");
  else e.Text("trigger_level_source", t.source);
  if (t.ageS.empty()) e.Null("trigger_level_age_s");
  else e.Raw("trigger_level_age_s", t.ageS);
}

}  // namespace

bool RunLog::Captured(std::uint32_t sequence, const std::string& utc,
                      const std::vector<std::string>& files, std::uint64_t bytes,
                      const Record& record, const std::string& indexLine, const Measured& measured,
                      const TriggerFields& trigger, std::string* error, const char* recovered) {
  Locked l(&lock_);
  EventLine e("capture", utc, source_);
  e.Unsigned("sequence", sequence).TextList("files", files).Unsigned("bytes", bytes).RecordFields(record);
  TriggerJson(trigger, e);
  if (!measured.figuresJson.empty()) e.Raw("figures", measured.figuresJson);
  if (!measured.verdict.empty()) e.Text("verdict", measured.verdict).TextList("failing", measured.failing);
  if (recovered != nullptr) e.Bool("recovered", true).Text("recovered_from", recovered);
  const std::string line = e.Finish();
  const EventFile::Result r = log_.Append(line, error);
  if (r == EventFile::Result::kFailed) return false;
  Settled(r, *error);
  if (shown_ > 0) Say("");  // the line goes where the heartbeat was
  if (ndjson_) Out(line);
  else if (recovered == nullptr) WriteOut(indexLine);
  return true;
}

void RunLog::SettingsOf(std::uint32_t sequence, const std::string& utc, const Settings& settings,
                        const std::vector<std::string>& changed, const TriggerFields& trigger) {
  Locked l(&lock_);
  // The values as index.csv writes them; a trigger setting not known is null.
  std::string values = "{";
  for (int k = 0; k < kSettingCount && k < static_cast<int>(settings.size()); ++k) {
    values += std::string(k ? "," : "") + JsonString(kSettingNames[k]) + ":";
    values += k >= kRecordSettingCount && settings[k].empty() ? std::string("null") : JsonString(settings[k]);
  }
  values += "}";
  EventLine e("settings", utc, source_);
  e.Unsigned("sequence", sequence).Raw("settings", values);
  if (changed.empty()) e.Null("changed");
  else e.TextList("changed", changed);
  if (trigger.source.empty()) e.Null("trigger_level_source");
  else e.Text("trigger_level_source", trigger.source);
  Write(e.Finish());
}

void RunLog::Behind(std::uint64_t waiting, std::uint64_t bytes, std::uint64_t ageS) {
  Locked l(&lock_);
  Write(EventLine("behind", NowUtc(), source_)
            .Unsigned("waiting", waiting)
            .Unsigned("bytes", bytes)
            .Unsigned("age_s", ageS)
            .Finish());
}

void RunLog::Lost(std::uint64_t bytes, const std::string& where) {
  Locked l(&lock_);
  Write(EventLine("lost", NowUtc(), source_).Unsigned("bytes", bytes).Text("file", AnsiToUtf8(where)).Finish());
}

void RunLog::Missed(std::uint64_t count, std::uint32_t after, std::uint32_t before) {
  Locked l(&lock_);
  EventLine e("missed", NowUtc(), source_);
  e.Unsigned("count", count);
  // 0 stands for no capture on that side of the gap and is written as null.
  if (after == 0) e.Null("after_sequence");
  else e.Unsigned("after_sequence", after);
  if (before == 0) e.Null("before_sequence");
  else e.Unsigned("before_sequence", before);
  Write(e.Finish());
}

void RunLog::Waiting(const char* what, const std::string& detail) {
  Locked l(&lock_);
  Write(EventLine("waiting", NowUtc(), source_).Text("for", what).Text("detail", AnsiToUtf8(detail)).Finish());
}

void RunLog::Resumed(const char* what) {
  Locked l(&lock_);
  Write(EventLine("resumed", NowUtc(), source_).Text("for", what).Finish());
}

void RunLog::Application(bool present) {
  Locked l(&lock_);
  Write(EventLine("application", NowUtc(), source_).Text("state", present ? "back" : "gone").Finish());
  if (!quiet_)
    Say(present ? "the oscilloscope application is back"
                : "the oscilloscope application is gone (its main window was closed)");
}

void RunLog::Removed(std::uint32_t sequence, const std::vector<std::string>& files,
                     std::uint64_t bytes, const std::string& limit) {
  Locked l(&lock_);
  Write(EventLine("removed", NowUtc(), source_)
            .Unsigned("sequence", sequence)
            .TextList("files", files)
            .Unsigned("bytes", bytes)
            .Text("limit", limit)
            .Finish());
}

void RunLog::End(std::uint64_t stored, std::uint64_t missed, const std::string& reason, int code,
                 const std::string& extraJson) {
  Locked l(&lock_);
  std::string line = EventLine("end", NowUtc(), source_)
                         .Unsigned("stored", stored)
                         .Unsigned("missed", missed)
                         .Text("reason", reason)
                         .Int("exit_code", code)
                         .Finish();
  if (!extraJson.empty()) line.insert(line.size() - 2, extraJson);
  Write(line);
  if (shown_ > 0) Say("");
  // A reader that still holds the log gets a last chance, then the lines
  // that wait are parked for the next watch in the folder.
  for (int i = 0; i < 20 && log_.waitingLines() > 0; ++i) {
    Sleep(100);
    std::string error;
    Settled(log_.Flush(&error), error);
  }
  if (log_.waitingLines() > 0) {
    std::string error;
    const std::size_t n = log_.waitingLines();
    if (log_.Park(&error))
      Say(std::to_string(n) + (n == 1 ? " event line waits" : " event lines wait") + " in " + log_.journal() +
          " (" + log_.path() + " is still held): the next watch in the folder appends them");
    else
      Say(error + ": " + std::to_string(n) + (n == 1 ? " event line is lost" : " event lines are lost"));
  }
  log_.Close();
}

// Shown even when quiet, unlike Note.
void RunLog::Warn(const std::string& text) {
  Locked l(&lock_);
  Say(text);
}

void RunLog::Note(const std::string& text) {
  Locked l(&lock_);
  if (!quiet_) Say(text);
}

// Blanks the heartbeat before a message so that the two don't run together on one line. Empty text
// only blanks it, which makes room for output on stdout.
void RunLog::Say(const std::string& text) {
  if (shown_ > 0) {
    WriteErr("\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
  }
  if (!text.empty()) Message(text);
}

void RunLog::Beat(const Heartbeat& h) {
  Locked l(&lock_);
  // Comes before the quiet check: a quiet run must also append its waiting lines when no new event
  // arrives to do it.
  if (log_.open() && log_.waitingLines() > 0) {
    std::string error;
    Settled(log_.Flush(&error), error);
  }
  if (quiet_) return;
  const std::string text = "scopectl: " + HeartbeatText(h);
  if (console_) {
    // Rewritten in place; shorter text is padded so nothing old shows.
    std::string line = "\r" + text;
    if (text.size() < shown_) line += std::string(shown_ - text.size(), ' ');
    WriteErr(line);
    // Keeps the widest length shown, so Say blanks enough. With 70 shown and a text of 64, six
    // spaces are added and 70 stays.
    shown_ = text.size() > shown_ ? text.size() : shown_;
    return;
  }
  const DWORD now = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 4294967000 to 100 is 396 ms.
  if (now - lastBeat_ < 60000) return;
  lastBeat_ = now;
  WriteErr(text + "\r\n");
}

}  // namespace ctl
