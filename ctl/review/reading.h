// What stats and report read of a watch folder (pure): index.csv's rows
// (with the figures a run that measured wrote there), the event log's
// lines, and times. Each reader takes one line at a time, so that a
// folder of any size is read with bounded memory; none of them trusts
// the file (a line that is not what watch writes is passed over).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ctl/output/figures.h"
#include "ctl/output/quoting.h"

namespace ctl {

// "dT=1e-06, smpLen=10000, ...": a group's name (settings as record.h
// names them; a trigger setting not known is left out).
std::string SettingsText(const Settings& s);

// Where index.csv's header puts what stats reads (-1: not there).
struct IndexColumns {
  int sequence = -1, time = -1, size = -1;
  int settings[kSettingCount];
  int figures[kFigureCount];  // the raw figures of a run that measured
  int maskHits = -1;          // a run with --mask: its hits
  bool HasFigures() const;
  // sequence, time and every setting of the record are there (an index
  // of an earlier scopectl has no trigger columns: those are not known)
  bool Usable() const;
};
IndexColumns ReadIndexHeader(const std::string& header);


// One capture of a folder, from its index row (or from its .bin).
struct CaptureFacts {
  std::uint32_t sequence = 0;
  std::string utc;  // its take time ("" when unknown)
  Settings settings;
  bool hasFigures = false;
  Figures figures{};  // raw
  // Judged against a mask by the run (watch --mask): the samples outside.
  bool masked = false;
  std::int64_t maskHits = 0;
};
// False for a row that is no capture of watch's (the header, a line cut
// short, a sequence that is no number).
bool ReadIndexRow(const std::vector<std::string>& fields, const IndexColumns& columns, CaptureFacts* facts);

// One event line: the fields stats and report use, those missing left
// empty. False for a line that is no JSON object with "event".
struct EventFacts {
  std::string event, time, station, run;
  std::string what;      // waiting/resumed: "for"; application: "state"
  std::string reason;    // end: reason
  std::string version;   // start: version
  std::string options;   // start: the options object as JSON text
  std::string detail;    // waiting: detail; removed: limit
  std::uint64_t count = 0;          // missed: count
  std::uint64_t stored = 0, missedTotal = 0;  // end
  std::int64_t exitCode = -1;       // end: exit_code
  std::uint32_t sequence = 0;       // capture/removed: sequence
};
bool ReadEventLine(const std::string& line, EventFacts* facts);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" (watch's stamps) as seconds since 1970
// (false for anything else).
bool UtcSeconds(const std::string& utc, double* seconds);

// A --since / --until TIME: "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", with
// ":SS", ".mmm" and "Z" optional (a blank for the T too), all UTC. Gives
// the stamp it stands for, the parts left out as early as they can be
// (since) or as late (until), so that comparing stamps as text decides.
bool ParseTimeBound(const std::string& text, bool until, std::string* stamp);

}  // namespace ctl
