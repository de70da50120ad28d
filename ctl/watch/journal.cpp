#include "ctl/watch/journal.h"

#include "ctl/output/quoting.h"
#include "ctl/output/writers.h"
#include "ctl/trigger/trigger_settings.h"

namespace ctl {

namespace {

// The record's columns, without the line end.
std::string RecordColumns() {
  StringSink s;
  WriteIndexHeader(s.sink);
  s.sink.Finish();
  return s.text.substr(0, s.text.size() - 2);
}

}  // namespace

std::string IndexHeaderText(const std::string& extra) {
  return RecordColumns() + "," + kTriggerColumns + (extra.empty() ? std::string() : "," + extra) + "\r\n";
}

std::string EarlierHeaderText(const std::string& header) {
  const std::string record = RecordColumns();
  const std::string trigger = std::string(",") + kTriggerColumns;
  if (header.compare(0, record.size(), record) != 0 || header.compare(record.size(), trigger.size(), trigger) != 0)
    return std::string();
  return record + header.substr(record.size() + trigger.size());
}

std::string InEarlierForm(const std::string& lines, const std::string& header) {
  const std::vector<std::string> names = SplitCsvRow(header);
  std::size_t front = 0;
  while (front < names.size() && names[front] != "trigger_front") ++front;
  if (front + 4 > names.size()) return lines;
  std::string out;
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    end = end == std::string::npos ? lines.size() : end + 1;
    const std::string line = lines.substr(at, end - at);
    at = end;
    std::vector<std::string> fields = SplitCsvRow(line);
    if (fields.size() != names.size()) {
      out += line;
      continue;
    }
    fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(front), fields.begin() + static_cast<std::ptrdiff_t>(front + 4));
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + CsvField(fields[i]);
    out += row + "\r\n";
  }
  return out;
}

IndexStart CheckIndexStart(const std::string& head, const std::string& header) {
  if (head.empty()) return IndexStart::kEmpty;
  if (head.compare(0, header.size(), header) == 0) return IndexStart::kOurs;
  const std::string earlier = EarlierHeaderText(header);
  if (!earlier.empty() && head.compare(0, earlier.size(), earlier) == 0) return IndexStart::kEarlier;
  // watch's own columns (in either form), followed by others or by fewer:
  // another run's choice of figures.
  const std::string own = IndexHeaderText();
  for (const std::string& stem : {own.substr(0, own.size() - 2), RecordColumns()})
    if (head.size() > stem.size() && head.compare(0, stem.size(), stem) == 0 &&
        (head[stem.size()] == ',' || head[stem.size()] == '\r'))
      return IndexStart::kOtherColumns;
  return IndexStart::kForeign;
}

std::string AppendText(std::uint64_t fileSize, char lastByte, const std::string& lines, const std::string& header) {
  if (fileSize == 0) return header + lines;
  if (lastByte != '\n') return "\r\n" + lines;
  return lines;
}

std::vector<std::uint32_t> IndexedSequences(const std::string& text) {
  std::vector<std::uint32_t> found;
  std::size_t at = text.find('\n');  // the header
  while (at != std::string::npos && at + 1 < text.size()) {
    std::size_t i = at + 1;
    std::uint64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n <= 0xFFFFFFFFu)
      n = n * 10 + static_cast<unsigned>(text[i++] - '0');
    if (i > at + 1 && i < text.size() && text[i] == ',' && n <= 0xFFFFFFFFu)
      found.push_back(static_cast<std::uint32_t>(n));
    at = text.find('\n', i);
  }
  return found;
}

std::string IndexedTime(const std::string& text, std::uint32_t sequence) {
  // The comma keeps sequence 1 from matching a row that starts with 12.
  const std::string start = std::to_string(sequence) + ",";
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (text.compare(at + 1, start.size(), start) != 0) continue;
    const std::size_t from = at + 1 + start.size();
    const std::size_t comma = text.find_first_of(",\r\n", from);
    // Stopping at a line end too keeps a row without a third column from borrowing text from the
    // next row.
    if (comma == std::string::npos || text[comma] != ',') return std::string();
    return text.substr(from, comma - from);
  }
  return std::string();
}

namespace {

// The header's names and the fields of the row of that sequence; false
// when there is no such row.
bool RowOf(const std::string& text, std::uint32_t sequence, std::vector<std::string>* names,
           std::vector<std::string>* row) {
  const std::size_t headEnd = text.find('\n');
  if (headEnd == std::string::npos) return false;
  const std::string start = std::to_string(sequence) + ",";
  for (std::size_t at = headEnd; at != std::string::npos; at = text.find('\n', at + 1)) {
    if (text.compare(at + 1, start.size(), start) != 0) continue;
    const std::size_t end = text.find('\n', at + 1);
    *names = SplitCsvRow(text.substr(0, headEnd + 1));
    *row = SplitCsvRow(text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at));
    return true;
  }
  return false;
}

}  // namespace

bool IndexedFormat(const std::string& text, std::uint32_t sequence, std::uint32_t* format, std::string* name) {
  std::vector<std::string> names, row;
  if (!RowOf(text, sequence, &names, &row)) return false;
  std::string number;
  bool named = false;
  for (std::size_t i = 0; i < names.size() && i < row.size(); ++i) {
    if (names[i] == "format") number = row[i];
    else if (names[i] == "format_name") *name = row[i], named = true;
  }
  std::uint64_t v = 0;
  for (char c : number) v = c >= '0' && c <= '9' && v <= 0xFFFFFFFFu ? v * 10 + static_cast<unsigned>(c - '0') : ~0ull;
  if (!named || number.empty() || v > 0xFFFFFFFFu) {
    name->clear();
    return false;
  }
  *format = static_cast<std::uint32_t>(v);
  return true;
}

TriggerFields IndexedTrigger(const std::string& text, std::uint32_t sequence) {
  TriggerFields t;
  std::vector<std::string> names, row;
  if (RowOf(text, sequence, &names, &row)) {
    for (std::size_t i = 0; i < names.size() && i < row.size(); ++i) {
      if (names[i] == "trigger_front") t.front = row[i];
      else if (names[i] == "trigger_level") t.level = row[i];
      else if (names[i] == "trigger_level_source") t.source = row[i];
      else if (names[i] == "trigger_level_age_s") t.ageS = row[i];
    }
  }
  // Only what watch writes there (the event writes level and age as
  // numbers): an edited cell is not known.
  auto digits = [](const std::string& v, std::size_t most) {
    return !v.empty() && v.size() <= most && v.find_first_not_of("0123456789") == std::string::npos &&
           (v.size() == 1 || v[0] != '0');
  };
  if (t.front != "/" && t.front != "\\" && t.front != "X") t.front.clear();
  if (!digits(t.level, 3) || (t.source != "set" && t.source != "shown")) t.level.clear(), t.source.clear();
  if (t.level.empty() || !digits(t.ageS, 12)) t.ageS.clear();
  return t;
}

}  // namespace ctl
