// Shared by the capture commands (Win32): getting the record from the
// clipboard or a file, and writing text to stdout or a new file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ctl/capture/clip.h"
#include "ctl/cmdline.h"
#include "ctl/output/figures.h"
#include "ctl/output/writers.h"

namespace ctl {

// Takes a capture off the clipboard: the library's own attempts first,
// then, with waitMs > 0, again on each clipboard change until the time is
// up (and every kHeldRetryMs while another program holds the clipboard).
// Returns an exit code: 0 with *capture filled, else 1, 3, 4 or 5 (the
// message said on stderr).
int TakeFromClipboard(ClipLibrary& library, std::uint32_t waitMs, Capture* capture);

// "COMMAND: text; scopectl --help" on stderr; returns kExitUsage.
int Usage(const char* command, const std::string& text);

// --scale A,B with its --unit U, read into *scale (off without --scale).
// 0, or the usage error's exit code (the message said).
int ReadScaleOption(const char* command, const ParsedArgs& args, Scale* scale);

// The capture files the words name: each FILE, and each DIR's *.bin by
// name. False with *error when a folder cannot be listed.
bool CaptureFilesOf(const std::vector<std::string>& words, std::vector<std::string>* paths, std::string* error);

// The wait asked for, in ms (0 without --wait); false for a bad value.
bool WaitOf(const ParsedArgs& args, std::uint32_t* ms);

// Where a command's record came from: a FILE's bytes or a capture taken.
struct Source {
  Capture capture;
  std::uint8_t* fileBytes = nullptr;
  bool fromClipboard = false;
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();
};

// The record for show, plot and measure: from FILE (the one positional
// word) when given, else off the clipboard (--wait applies). Returns an
// exit code; 0 with *record set.
int Obtain(const char* command, const ParsedArgs& args, ClipLibrary& library, Source* source,
           Record* record);

// After the command's work: --keep puts the capture back; a failed work
// rescues it (into folder, or the temporary folder when empty). Returns the
// exit code.
int Finish(const Source& source, bool keep, bool failed, const std::string& folder);

// When a file was last written ("" when that cannot be read): for a
// capture stored by save or watch, when it was taken.
std::string FileTimeText(const std::string& path);
// Whether path names a folder.
bool IsFolder(const std::string& path);
// The name of a path without its folder.
std::string NameOf(const std::string& path);
// Whether writing `out` would take the place of what a command reads: one
// of the inputs (files, or folders of captures), or a file of a run (its
// index, journals, event log, spool, or a .bin) in a folder given or in
// the folder of a file given; under any name Windows knows it by.
bool NamesAnInput(const std::string& out, const std::vector<std::string>& inputs);
// Adds the *.bin files of a folder, by name; false with *error when the
// folder cannot be listed.
bool CapturesIn(const std::string& dir, std::vector<std::string>* paths, std::string* error);

// A sink's hand-on for a NewFile.
bool FlushToFile(void* file, const char* data, std::size_t n);
// A sink's hand-on for stdout.
bool FlushToStdout(void* unused, const char* data, std::size_t n);

}  // namespace ctl
