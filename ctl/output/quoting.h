// How a text goes into JSON, CSV and XML: the one writer of each that
// every output of scopectl uses.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ctl {

// A JSON string of UTF-8 text, quotes included, in ASCII only, so that it
// reads the same in a file, a pipe and any console code page: `"` and `\`
// escaped, \n \r \t as such, other controls and everything past ASCII as
// \uXXXX (a surrogate pair past U+FFFF); bytes that are not UTF-8 (an
// overlong form, a surrogate, a sequence cut short) become U+FFFD each.
std::string JsonString(const std::string& utf8);
void AppendJsonString(std::string* out, const std::string& utf8);

// The code point of the valid UTF-8 sequence at s[i] (shortest form, no
// surrogates, at most U+10FFFF) and its length, or 0 when there is none.
std::size_t Utf8At(const std::string& s, std::size_t i, unsigned long* cp);

// A CSV field: quoted (quotes doubled) when it holds a separator, a quote,
// a line break or blanks at either end; bytes otherwise as they are.
std::string CsvField(const std::string& s);
// The fields of one CSV row (quoted fields with doubled quotes; the line
// end, CR LF or LF, is not part of the last field).
std::vector<std::string> SplitCsvRow(const std::string& line);
// Whether a row's text ends inside a quoted field (a field holding a line
// break, so that the row goes on on the next line).
bool CsvRowOpen(const std::string& text);
// The whole rows of CSV text, each with its line end: a quoted field's
// line break stays inside its row; a last row without its line end (cut
// short) is left out.
std::vector<std::string> CsvRows(const std::string& text);

// Text in an SVG (XML 1.0): markup characters as entities, bytes 0x7F-0xFF
// as the Latin-1 characters they stand for, and control bytes, which XML
// cannot hold at all, as the visible text \xNN.
std::string XmlText(const std::string& s);

// Bytes taken as Latin-1 (each byte the code point of its value), as UTF-8:
// the text fields of a capture record, which name no code page.
std::string Latin1ToUtf8(const std::string& bytes);

}  // namespace ctl
