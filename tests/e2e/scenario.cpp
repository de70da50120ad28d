#include "scenario.h"

#include <cstdio>
#include <cstring>

#include "e2e_util.h"

namespace e2e {

Folders g_folders;

int RunScenarios(int argc, char** argv, const char* driver,
                 const std::vector<Scenario>& scenarios, void (*prepare)()) {
  if (argc < 4) {
    std::printf("usage: %s <dist folder> <scratch folder> <fixtures folder> [name filter]\n",
                driver);
    return 2;
  }
  std::printf("%s built for %d-bit Windows\n", driver, static_cast<int>(sizeof(void*) * 8));
  g_folders = {argv[1], argv[2], argv[3]};
  const char* filter = argc > 4 ? argv[4] : "";
  if (prepare) prepare();
  int ran = 0;
  for (const Scenario& s : scenarios) {
    if (std::strstr(s.name, filter) == nullptr) continue;
    Begin(s.name);
    s.run();
    End();
    ++ran;
  }
  std::printf("%d scenario(s), %d failure(s)\n", ran, g_failures);
  return g_failures == 0 ? 0 : 1;
}

}  // namespace e2e
