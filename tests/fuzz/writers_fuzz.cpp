// libFuzzer target: scopectl's writers get any record (any size up to
// 4 000 samples, which reaches the picture's column-reduced trace, any
// header bytes, any format name): their CSV has a header and a row of
// three fields a sample, their JSON is one strict ASCII value and a line
// end, their SVG holds no byte that XML forbids and one point a sample or
// a bounded number of them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "ctl/output/plot.h"
#include "ctl/output/writers.h"
#include "json_check.h"

namespace {

using fuzzjson::JsonValue;

void CheckWriters(const std::uint8_t* bytes, std::int32_t size, const char* name) {
  const ctl::Record r{bytes, size, (size & 1) != 0, static_cast<std::uint32_t>(size) * 2654435761u, name};
  const std::int32_t samples = size > 36 ? size - 36 : 0;
  ctl::StringSink csv, json, svg;
  ctl::WriteCsv(r, csv.sink);
  ctl::WriteJson(r, json.sink);
  ctl::WriteSvg(r, svg.sink);
  Check(csv.sink.Finish() && json.sink.Finish() && svg.sink.Finish());
  // CSV: a header and one "index,time,value" row a sample.
  std::size_t rows = 0, start = 0;
  while (start < csv.text.size()) {
    const std::size_t e = csv.text.find("\r\n", start);
    Check(e != std::string::npos);
    const std::string row = csv.text.substr(start, e - start);
    Check(std::count(row.begin(), row.end(), ',') == 2);
    if (rows > 0) {
      char* after = nullptr;
      const double t = std::strtod(row.c_str() + row.find(',') + 1, &after);
      Check(*after == ',' || row.find("NaN") != std::string::npos || row.find("Infinity") != std::string::npos);
      (void)t;
    }
    ++rows;
    start = e + 2;
  }
  Check(rows == static_cast<std::size_t>(samples) + 1);
  // JSON: one value, then the line end.
  const char* end = json.text.data() + json.text.size();
  const char* after = JsonValue(json.text.data(), end, 0);
  Check(after != nullptr && after + 1 == end && *after == '\n');
  // SVG: no byte XML forbids; one polyline point a sample, or, for a
  // capture longer than the picture can show, a bounded number of points
  // (the minimum and maximum of each column).
  for (unsigned char c : svg.text) Check(c >= 0x20 || c == '\n');
  const std::size_t points = svg.text.find("points=\"");
  Check(points != std::string::npos);
  const std::size_t close = svg.text.find('"', points + 8);
  std::size_t commas = 0;
  for (std::size_t i = points + 8; i < close; ++i) commas += svg.text[i] == ',';
  const std::size_t n = static_cast<std::size_t>(samples);
  Check(commas == n || (commas > 0 && commas < n && commas <= 4000));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes give the record's size: with the top bit set, up to
  // 36 + 4000, else up to 255 (around the header's end, and fast); then a
  // zero-ended format name, then the record's bytes (zeros past the input).
  const std::int32_t recordSize = (data[1] & 0x80) ? 36 + (data[0] | (data[1] & 0x7F) << 8) % 4001 : data[0];
  data += 2;
  size -= 2;
  const std::size_t nameEnd = std::find(data, data + (size < 50 ? size : 50), 0) - data;
  const std::string name(reinterpret_cast<const char*>(data), nameEnd);
  const std::size_t skip = nameEnd < size ? nameEnd + 1 : size;
  data += skip;
  size -= skip;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize) + 1, 0);  // never empty
  const std::size_t copied = size < static_cast<std::size_t>(recordSize) ? size : recordSize;
  if (copied > 0) std::memcpy(record.data(), data, copied);
  CheckWriters(record.data(), recordSize, name.c_str());
  return 0;
}
