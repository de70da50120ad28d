// The level `scopectl level` keeps for watch (Win32, thin over
// trigger_settings.h): one small file per Windows user on this computer,
// in the user's local application data (never roaming to another
// computer), replaced whole at each setting.
#pragma once
#include <cstdint>
#include <string>

#include "ctl/trigger/trigger_settings.h"

namespace ctl {

// The file's path ("" when Windows names no local application data).
std::string KeptLevelPath();

// Keeps a level just set, with the time now and the application's process
// id; false with *error.
bool KeepLevel(std::int32_t level, std::uint32_t process, std::string* error);

// The level kept; false when none is (or the file is not one).
bool ReadKeptLevel(KeptLevel* kept);

// The trigger as the application shows it now (sending it nothing), with
// the level kept for its process: what watch records with each capture.
// *present: whether its main window is there.
TriggerReading SeeTrigger(bool* present);

}  // namespace ctl
