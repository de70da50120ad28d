// scopectl's exit codes: one table for every command, shown by --help and
// written in the guide. 0-8 belong to the capture commands; the trigger
// commands use 10 and up, so that no code of theirs is mistaken for one
// of these.
#pragma once

namespace ctl {

enum ExitCode : int {
  kExitDone = 0,         // the command did what it was asked
  kExitNoCapture = 1,    // no capture on the clipboard (after --wait)
  kExitUsage = 2,        // the command line is wrong
  kExitLibrary = 3,      // scopeclip.dll missing or not a usable library
  kExitNotStored = 4,    // could not store; stderr says where the capture is
  kExitInterrupted = 5,  // Ctrl+C, Ctrl+Break or closing before anything was done
  kExitLimits = 6,       // a figure outside its --limits or not defined
  kExitIdle = 7,         // watch --idle: no capture came for that long
  kExitBudget = 8,       // watch: a --max-captures/--max-bytes/--min-free limit was reached
  // 10 and up: the trigger commands (level, front, status).
  kExitNotRunning = 10,      // the oscilloscope application is not running
  kExitDialogClosed = 11,    // its "Device Ch1 setting" dialog is closed
  kExitControlMissing = 12,  // a control is missing (named on stderr)
  kExitNotResponding = 13,   // the application hangs, or took more than 5 s for a message
  kExitAccessDenied = 14,    // it runs with higher rights (as administrator)
  kExitFrontNotShown = 15,   // the front button does not show the wanted front after pressing
};

}  // namespace ctl
