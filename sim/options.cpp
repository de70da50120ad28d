// scopesim's options.
//   --log FILE        append every message its controls get, and what it
//                     applied, to FILE (see simlog.h)
//   --front C         initial front: / \ or X (default /)
//   --level N         initial trigger level (default 128)
//   --copy            place a capture on the clipboard at start
//   --no-dialog       do not show the settings dialog
//   --box-text T      the level box starts out holding T
//   --upd-below-band  every "Upd" button sits 150 pixels or more below the
//                     dialog's top edge
//   --hang-ms N       the front button takes N ms to handle a message
//   --second-main     show a second main window (title beginning the same,
//                     its own "  CH1" frame and front button, which only
//                     logs its presses)
//   and the faults of faults.cpp (--hang-after-ms, --front-ignores-presses,
//   --no-upd, --no-level-box, --no-front-button)
//   --copy-every MS   a stream: place a new capture on the clipboard every
//                     MS milliseconds, each with its sequence number
//                     (1, 2, ...) as Label "S00001"..., logged as PLACED
//   --copy-count N    end the stream after N captures (default: no end)
//   --copy-when-taken the stream's next capture only once something has
//                     taken the last one off the clipboard (the interval
//                     is then the least time between two): a busy machine
//                     slows the stream instead of losing captures
//   --help            the usage text (kUsage in usage_text.h: the options,
//                     the captures and the log), shown by ShowUsage; an
//                     unknown option or a missing value shows it too, with
//                     exit code 2. Neither starts the application.
#include <cstdlib>
#include <cstring>

#include "sim.h"

namespace sim {

Options g_opt;

namespace {

// The options that take a value (the word after them).
bool TakesValue(const char* a) {
  static const char* const kWithValue[] = {"--log",       "--front",      "--level",
                                           "--box-text",  "--hang-ms",    "--copy-every",
                                           "--copy-count", "--hang-after-ms"};
  for (const char* name : kWithValue)
    if (!std::strcmp(a, name)) return true;
  return false;
}

}  // namespace

Parsed ParseOptions(int argc, char** argv, const char** refused, const char** why) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h") || !std::strcmp(a, "/?")) return Parsed::kHelp;
    if (!std::strcmp(a, "--version")) return Parsed::kVersion;
    if (TakesValue(a) && i + 1 >= argc) {
      *refused = a;
      *why = "needs a value";
      return Parsed::kRefused;
    }
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (!std::strcmp(a, "--log")) g_opt.log = next, ++i;
    else if (!std::strcmp(a, "--front")) {
      for (int f = 0; f < 3; ++f)
        if (!std::strcmp(next, kFronts[f]) || (f == 2 && !std::strcmp(next, "x"))) g_opt.front = f;
      ++i;
    } else if (!std::strcmp(a, "--level")) g_opt.level = std::atoi(next) & 0xFF, ++i;
    else if (!std::strcmp(a, "--copy")) g_opt.copy = true;
    else if (!std::strcmp(a, "--no-dialog")) g_opt.dialog = false;
    else if (!std::strcmp(a, "--second-main")) g_opt.secondMain = true;
    else if (!std::strcmp(a, "--box-text")) g_opt.boxText = next, ++i;
    else if (!std::strcmp(a, "--upd-below-band")) g_opt.updBelowBand = true;
    else if (!std::strcmp(a, "--hang-ms")) g_opt.hangMs = std::strtoul(next, nullptr, 10), ++i;
    else if (!std::strcmp(a, "--copy-every")) g_opt.copyEveryMs = std::strtoul(next, nullptr, 10), ++i;
    else if (!std::strcmp(a, "--copy-count")) g_opt.copyCount = std::strtoul(next, nullptr, 10), ++i;
    else if (!std::strcmp(a, "--copy-when-taken")) g_opt.copyWhenTaken = true;
    else if (!ParseFaultOption(a, next, &i)) {
      *refused = a;
      *why = "is not an option";
      return Parsed::kRefused;
    }
  }
  return Parsed::kRun;
}

}  // namespace sim
