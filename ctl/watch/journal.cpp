#include "journal.h"

#include "ctl/writers.h"

namespace ctl {

std::string IndexHeaderText() {
  StringSink s;
  WriteIndexHeader(s.sink);
  s.sink.Finish();
  return s.text;
}

IndexStart CheckIndexStart(const std::string& head) {
  if (head.empty()) return IndexStart::kEmpty;
  const std::string header = IndexHeaderText();
  return head.compare(0, header.size(), header) == 0 ? IndexStart::kOurs : IndexStart::kForeign;
}

std::string AppendText(std::uint64_t fileSize, char lastByte, const std::string& lines) {
  if (fileSize == 0) return IndexHeaderText() + lines;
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

}  // namespace ctl
