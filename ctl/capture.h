// Shared by the capture commands (Win32): getting the record from the
// clipboard or a file, and writing text to stdout or a new file.
#pragma once
#include <cstdint>
#include <string>

#include "clip.h"
#include "cmdline.h"
#include "writers.h"

namespace ctl {

// Takes a capture off the clipboard: the library's own attempts first,
// then, with waitMs > 0, again on each clipboard change until the time is
// up (and every kHeldRetryMs while another program holds the clipboard).
// Returns an exit code: 0 with *capture filled, else 1, 3, 4 or 5 (the
// message said on stderr).
int TakeFromClipboard(ClipLibrary& library, std::uint32_t waitMs, Capture* capture);

// A sink's hand-on for a NewFile.
bool FlushToFile(void* file, const char* data, std::size_t n);
// A sink's hand-on for stdout.
bool FlushToStdout(void* unused, const char* data, std::size_t n);

}  // namespace ctl
