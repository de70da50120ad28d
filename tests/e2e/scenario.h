// The scenarios of the acceptance kit: each driver file registers its
// scenarios as GoogleTest tests <suite>.<name>, which the kit runs against
// the tools in g_folders.dist.
#pragma once
#include <string>
#include <vector>

namespace e2e {

struct Folders {
  std::string dist;      // the tools under test (and substitute\scopesim.exe)
  std::string kit;       // the kit's own folder: the examples it runs
  std::string fixtures;  // the stand-in libraries
  std::string scratch;   // a folder to write into, removed after the run
};
extern Folders g_folders;

struct Scenario {
  const char* name;
  void (*run)();
};

// Registers the scenarios in order; `prepare` runs once, before the first
// of them runs. Returns true (for a namespace-scope initialiser).
bool RegisterScenarios(const char* suite, std::vector<Scenario> scenarios,
                       void (*prepare)() = nullptr);

// A file of the tools folder; scopesim.exe is looked for in the folder
// "substitute" first, as the release lays it out.
std::string Tool(const char* file);

}  // namespace e2e
