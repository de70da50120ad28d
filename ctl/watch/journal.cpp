#include "ctl/watch/journal.h"

#include "ctl/output/writers.h"

namespace ctl {

std::string IndexHeaderText(const std::string& extra) {
  StringSink s;
  WriteIndexHeader(s.sink);
  s.sink.Finish();
  if (extra.empty()) return s.text;
  return s.text.substr(0, s.text.size() - 2) + "," + extra + "\r\n";
}

IndexStart CheckIndexStart(const std::string& head, const std::string& header) {
  if (head.empty()) return IndexStart::kEmpty;
  if (head.compare(0, header.size(), header) == 0) return IndexStart::kOurs;
  // watch's own columns, followed by others or by fewer: another run's
  // choice of figures.
  const std::string own = IndexHeaderText();
  const std::size_t stem = own.size() - 2;
  return head.size() > stem && head.compare(0, stem, own, 0, stem) == 0 && (head[stem] == ',' || head[stem] == '\r')
             ? IndexStart::kOtherColumns
             : IndexStart::kForeign;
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
  const std::string start = std::to_string(sequence) + ",";
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (text.compare(at + 1, start.size(), start) != 0) continue;
    const std::size_t from = at + 1 + start.size();
    const std::size_t comma = text.find_first_of(",\r\n", from);
    if (comma == std::string::npos || text[comma] != ',') return std::string();
    return text.substr(from, comma - from);
  }
  return std::string();
}

}  // namespace ctl
