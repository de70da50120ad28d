// scopesim's faults, each behind its own option, so that a test can show
// every way the tools can fail against a running application. Without
// these options scopesim's windows are those of its normal run.
//   --hang-after-ms N         N ms after start the application stops handling
//                             messages for good (its one thread sleeps): it
//                             first answers slowly, then Windows takes it to
//                             be hung (after 5 s without a message handled)
//   --front-ignores-presses   the front button takes the press sequence but
//                             its front stays as it was
//   --no-upd                  the settings dialog has no "Upd" button
//   --no-level-box            the settings dialog has no text box at all
//   --no-front-button         the "  CH1" frame has no front button
#include <cstdlib>
#include <cstring>

#include "sim.h"
#include "simlog.h"

namespace sim {
namespace {

void CALLBACK Hang(HWND, UINT, UINT_PTR, DWORD) {
  Log("%s", simlog::kHung);
  for (;;) Sleep(INFINITE);
}

}  // namespace

bool ParseFaultOption(const char* a, const char* next, int* i) {
  if (!std::strcmp(a, "--hang-after-ms")) g_opt.hangAfterMs = std::strtoul(next, nullptr, 10), ++*i;
  else if (!std::strcmp(a, "--front-ignores-presses")) g_opt.frontIgnoresPresses = true;
  else if (!std::strcmp(a, "--no-upd")) g_opt.noUpd = true;
  else if (!std::strcmp(a, "--no-level-box")) g_opt.noLevelBox = true;
  else if (!std::strcmp(a, "--no-front-button")) g_opt.noFrontButton = true;
  else return false;
  return true;
}

void StartFaults() {
  if (g_opt.hangAfterMs) SetTimer(nullptr, 0, g_opt.hangAfterMs, Hang);
}

}  // namespace sim
