// scopedrive.dll: the two exports over the library's logic (drivecore)
// and the Win32 window functions (winplatform).
#include <windows.h>

#include <type_traits>

#include "drivecore.h"
#include "winplatform.h"
#include "common/debugchannel.h"
#include "include/scopedrive.h"

namespace {

scope::DriveState g_state;

}  // namespace

// The definitions below must match the contract header exactly.
static_assert(std::is_same_v<decltype(&SetTriggerFront), SetTriggerFrontProc>);
static_assert(std::is_same_v<decltype(&SetTriggerLevel), SetTriggerLevelProc>);

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) scope::DriveAttach(g_state, &scope::kWin32WinPlatform);
  // At process termination (reserved not null) DllMain only returns.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) scope::DriveDetach(g_state);
  return TRUE;
}

int WINAPI SetTriggerFront(int front) {
  scope::DebugChannelBeginCall();
  return scope::SetTriggerFront(g_state, front);
}

int WINAPI SetTriggerLevel(int level) {
  scope::DebugChannelBeginCall();
  return scope::SetTriggerLevel(g_state, level);
}

}  // extern "C"
