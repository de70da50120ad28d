// scopectl's commands: each handler file defines its commands, and the
// table in commands.cpp lists them in the order --help shows them. A new
// group of commands is one more handler file and its lines in the table.
#pragma once
#include <cstddef>

#include "ctl/cmdline.h"

namespace ctl {

struct Command {
  const char* name;
  const OptionSpec* options;
  std::size_t optionCount;
  // Runs the command with its parsed words; returns the exit code.
  int (*run)(const ParsedArgs& args);
};

// capture.cpp, measure.cpp, watch.cpp: the capture commands.
extern const Command kShowCommand, kSaveCommand, kWatchCommand, kPlotCommand, kMeasureCommand;
// trigger_win.cpp: the trigger commands.
extern const Command kLevelCommand, kFrontCommand, kStatusCommand;
// review/review.cpp: after a run.
extern const Command kStatsCommand, kReportCommand;
// output/maskcmd.cpp: masks.
extern const Command kMaskCommand;

// The command of that name, or null.
const Command* FindCommand(const char* name);

}  // namespace ctl
