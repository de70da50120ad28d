// The text of `scopectl --help` (pure, so that the native tests can hold
// it against the guide).
#pragma once

namespace ctl {

// The whole help text, ending with a line end.
const char* HelpText();

// The exit-code table as --help shows it: "  <code>  <meaning>" lines.
const char* ExitCodeTable();

}  // namespace ctl
