// The capture commands: show, save, watch, plot.
#include "command.h"
#include "console.h"
#include "exitcodes.h"

namespace ctl {
namespace {

const OptionSpec kShowOptions[] = {{"--as", true}, {"--keep", false}, {"--wait", true}};
const OptionSpec kSaveOptions[] = {{"--keep", false}, {"--wait", true}};
const OptionSpec kWatchOptions[] = {{"--count", true}, {"--as", true}, {"--keep", false}};
const OptionSpec kPlotOptions[] = {{"--svg", true}, {"--keep", false}, {"--wait", true}};

int NotYet(const ParsedArgs&) {
  Message("not available yet");
  return kExitUsage;
}

}  // namespace

const Command kShowCommand = {"show", kShowOptions, 3, NotYet};
const Command kSaveCommand = {"save", kSaveOptions, 2, NotYet};
const Command kWatchCommand = {"watch", kWatchOptions, 3, NotYet};
const Command kPlotCommand = {"plot", kPlotOptions, 3, NotYet};

}  // namespace ctl
