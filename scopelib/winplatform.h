// The drive core's platform over Win32 (winplatform.cpp): the window
// functions, SendMessageTimeoutA with SMTO_ABORTIFHUNG and GetLastError, and
// the trace through the bounded debug-string channel.
#pragma once
#include "drivecore.h"

namespace scope {

extern const WinPlatform kWin32WinPlatform;

}  // namespace scope
