// The scenario runner shared by the end-to-end drivers: usage text,
// arguments, an optional name filter, and the failure count.
//   <driver> <dist folder> <scratch folder> <fixtures folder> [filter]
// Only scenarios whose name contains the filter run.
#pragma once
#include <string>
#include <vector>

namespace e2e {

struct Folders {
  std::string dist;      // the binaries under test
  std::string scratch;   // a folder to write into
  std::string fixtures;  // the stand-in libraries
};
extern Folders g_folders;

struct Scenario {
  const char* name;
  void (*run)();
};

// Runs the scenarios in order; returns the driver's exit code (0: every
// scenario passed, 1: a failure, 2: bad arguments). `prepare` runs once
// before the first scenario.
int RunScenarios(int argc, char** argv, const char* driver,
                 const std::vector<Scenario>& scenarios, void (*prepare)() = nullptr);

}  // namespace e2e
