// scopectl's command-line reading (pure). A command's arguments are
// positional words and options "--name" or "--name VALUE" ("--name=VALUE"
// too), in any order; "--" makes every later word positional.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ctl {

struct OptionSpec {
  const char* name;  // with its dashes: "--as"
  bool takesValue;
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // in order given
  bool Has(const char* name) const;
  // The option's value; null when it was not given.
  const std::string* Value(const char* name) const;
};

// Reads argv[0..argc) (the words after the command's name) against the
// command's options. False with a message in *error for an unknown option,
// a missing value or an option given twice.
bool ParseArgs(int argc, const char* const* argv, const OptionSpec* specs, std::size_t specCount,
               ParsedArgs* out, std::string* error);

// A word of the command line as a usage message shows what it refused:
// between single quotes, control bytes as \xNN (a message is one line).
std::string Quoted(const std::string& word);

// The usage message for a command that takes one word (`what`: "FILE",
// "DIR") and was given none or more: the missing word, or the first word
// too many, quoted.
std::string WordCountError(const std::vector<std::string>& words, const std::string& what);

// A whole number 1..2^31-1 written in decimal digits only.
bool ParseCount(const std::string& text, std::int32_t* value);

// Seconds as decimal digits with an optional fraction ("30", "0.5"),
// 0 to 86400 (a day); returns milliseconds.
bool ParseSeconds(const std::string& text, std::uint32_t* ms);

// Where the words after the program's name begin in a command line as
// Windows holds it (GetCommandLineW): past the name (up to the closing
// quote when it begins with one, else up to the first blank or tab) and
// the blanks and tabs after it.
const wchar_t* AfterProgramName(const wchar_t* commandLine);

// The forms `watch --as` takes, as bits.
enum Form : unsigned { kFormBin = 1, kFormCsv = 2, kFormJson = 4, kFormSvg = 8 };
// A comma-separated list of bin, csv, json, svg, each at most once.
bool ParseForms(const std::string& text, unsigned* forms, std::string* error);

}  // namespace ctl
