// The --mask FILE of measure and plot (Win32: reads the file).
#pragma once
#include "ctl/cmdline.h"
#include "ctl/output/mask.h"

namespace ctl {

// Reads the mask file at path; false with *error.
bool LoadMask(const std::string& path, Mask* mask, std::string* error);

// 0 with *mask read and *given set, or *given false without --mask; else
// the usage error's exit code (the message said).
int ReadMaskOption(const char* command, const ParsedArgs& args, Mask* mask, bool* given);

}  // namespace ctl
