// What scopectl writes for a capture record: CSV, JSON, the viewer's
// report and the line of the watch index (pure: no platform calls). The
// header is decoded by the viewer's decoder (viewer/report.h); the samples
// are every byte of the record from offset 36 on, however long it is.
#pragma once
#include <cstdint>
#include <string>

#include "ctl/output/record.h"

namespace ctl {

// "index,time_s,value" then one row a sample: its index, index x dT in
// seconds (computed in double from the exact float), its value 0-255.
// Rows end with CR LF (RFC 4180).
void WriteCsv(const Record& r, Sink& out);
// With fromTrigger the time is (index - smpTrig) x dT: 0 at the trigger.
void WriteCsv(const Record& r, Sink& out, bool fromTrigger);

// One JSON object on one line, then LF: format (number, null for a file),
// format_name (string, null for a file), size, the twelve header fields by
// name, samples (array of numbers). A float field is always a JSON float
// ("10.0", "-0.0", "1e-06": the shortest text, with ".0" when it would
// otherwise read as an integer); one that is not a number is the
// string "NaN", "Infinity" or "-Infinity". Text bytes 0x80-0xFF are taken
// as the Latin-1 characters U+0080-U+00FF and written \u00XX; control
// bytes are escaped too, so any record gives valid JSON.
void WriteJson(const Record& r, Sink& out);

// WriteJson's fields without the braces and the samples, from "format"
// to "ChanMode" (for records that describe a capture, such as watch's
// event log).
void WriteJsonFields(const Record& r, Sink& out);

// watch's index.csv: the header row, and one row for a capture (CR LF
// ends each). utc is "YYYY-MM-DDTHH:MM:SS.mmmZ".
void WriteIndexHeader(Sink& out);
void WriteIndexLine(std::uint32_t sequence, const std::string& utc, const Record& r, Sink& out);

// The viewer's report of the record: byte for byte what scopeview's box
// shows for the same capture (its first 10000 bytes, as the viewer's
// buffer holds them). A record from a file has format 0 and no name.
std::string ReportText(const Record& r);

}  // namespace ctl
