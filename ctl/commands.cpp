#include <cstring>

#include "ctl/command.h"

namespace ctl {
namespace {

const Command* const kCommands[] = {
    &kShowCommand, &kSaveCommand, &kMeasureCommand, &kWatchCommand, &kPlotCommand,
    &kMaskCommand, &kStatsCommand, &kReportCommand, &kLevelCommand, &kFrontCommand, &kStatusCommand,
};

}  // namespace

const Command* FindCommand(const char* name) {
  for (const Command* c : kCommands)
    if (std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}

}  // namespace ctl
