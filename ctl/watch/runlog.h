// What watch tells while it runs (Win32, thin over the pure event lines):
// DIR\events.ndjson, the same lines on stdout with --ndjson (else the
// index lines as before), messages and the heartbeat on stderr. Called
// from the taker's and the store worker's threads alike: one lock.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ctl/trigger/trigger_settings.h"
#include "ctl/watch/events.h"
#include "ctl/watch/host.h"

namespace ctl {

class RunLog {
 public:
  RunLog();
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens DIR\events.ndjson and writes the start event (optionsJson: one
  // JSON object of the options as given).
  bool Begin(const std::string& dir, const std::string& optionsJson, bool ndjson, bool quiet,
             std::string* error);

  // A capture stored: its event (stdout too with --ndjson), else its
  // index line on stdout (none for a recovered capture, whose event says
  // "recovered": true and how: "bin" for a .bin without its index line,
  // "index" for an index line without its event). False when the event log could not be written.
  // A run that measures gives the figures (a JSON object) and, with
  // limits, the verdict ("pass"/"fail") and the failing figures' names.
  struct Measured {
    std::string figuresJson;
    std::string verdict;
    std::vector<std::string> failing;
  };
  bool Captured(std::uint32_t sequence, const std::string& utc,
                const std::vector<std::string>& files, std::uint64_t bytes, const Record& record,
                const std::string& indexLine, const Measured& measured, const TriggerFields& trigger,
                std::string* error, const char* recovered = nullptr);
  // The settings capture `sequence` was taken with, before its capture
  // event: at the first capture this run stores (changed: empty), and
  // whenever they differ from the capture's before (changed: their names).
  void SettingsOf(std::uint32_t sequence, const std::string& utc, const Settings& settings,
                  const std::vector<std::string>& changed, const TriggerFields& trigger);
  // Storing is behind: records wait in the spool, the oldest taken ageS
  // seconds ago.
  void Behind(std::uint64_t waiting, std::uint64_t bytes, std::uint64_t ageS);
  // Damaged bytes of the spool passed over (a record cut short by a power
  // cut): they held no whole capture.
  void Lost(std::uint64_t bytes, const std::string& where);
  // Captures placed that watch did not get, between the sequences stored
  // before and after them (0: none).
  void Missed(std::uint64_t count, std::uint32_t after, std::uint32_t before);
  // A wait starts (what: "index", "application"; detail for the
  // message) or ends.
  void Waiting(const char* what, const std::string& detail);
  void Resumed(const char* what);
  // The application's main window went away or is back.
  void Application(bool present);
  // Rotation removed a capture's files (limit: the option that asked).
  void Removed(std::uint32_t sequence, const std::vector<std::string>& files, std::uint64_t bytes,
               const std::string& limit);
  // The last event: what was stored and missed, why it ends, the exit
  // code; extra: more fields as JSON text (",\"since_utc\":...") or "".
  void End(std::uint64_t stored, std::uint64_t missed, const std::string& reason, int code,
           const std::string& extraJson = "");

  // Messages on stderr: a warning always, a note unless --quiet. A
  // heartbeat line in place is cleared first.
  void Warn(const std::string& text);
  void Note(const std::string& text);
  // The heartbeat: on a console one line rewritten in place, else a plain
  // line when a minute has passed since the last one. Not with --quiet.
  // Called once a second: event lines that wait for a reader of the log
  // to let go are tried again here.
  void Beat(const Heartbeat& h);

  const EventSource& source() const { return source_; }

 private:
  void Write(const std::string& line);  // the log, and stdout with --ndjson; lock held
  void Say(const std::string& text);    // stderr; lock held
  void Out(const std::string& line);    // stdout with --ndjson; a failure said once
  // A held log is said once when the wait starts and once when it ends.
  void Held(const std::string& error);
  void Settled(EventFile::Result r, const std::string& error);
  bool logHeld_ = false;
  bool stdoutFailed_ = false;

  CRITICAL_SECTION lock_;
  EventFile log_;
  EventSource source_;
  bool ndjson_ = false, quiet_ = false;
  bool console_ = false;      // stderr is a console
  std::size_t shown_ = 0;     // characters of the heartbeat line in place
  DWORD lastBeat_ = 0;
  std::string failed_;        // the first failure to write the log
};

}  // namespace ctl
