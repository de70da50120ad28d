// scopectl.exe: the scopetools' console program for scripts. Reads the
// command, hands its words to the command's handler and returns its exit
// code (exitcodes.h). Machine output on stdout, messages on stderr.
#include <windows.h>

#include <cstring>

#include "command.h"
#include "console.h"
#include "exitcodes.h"
#include "help.h"
#include "include/scopeclip.h"

namespace {

bool IsHelp(const char* word) {
  return !std::strcmp(word, "--help") || !std::strcmp(word, "-h") || !std::strcmp(word, "/?") ||
         !std::strcmp(word, "help");
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    ctl::Message("no command given; scopectl --help lists the commands");
    return ctl::kExitUsage;
  }
  const char* name = argv[1];
  if (IsHelp(name)) return ctl::WriteOut(ctl::HelpText(), std::strlen(ctl::HelpText())) ? 0 : ctl::kExitUsage;
  if (!std::strcmp(name, "--version")) {
    static const char kVersion[] = "scopectl " SCOPECLIP_VERSION "\n";
    return ctl::WriteOut(kVersion, sizeof kVersion - 1) ? 0 : ctl::kExitUsage;
  }
  const ctl::Command* command = ctl::FindCommand(name);
  if (command == nullptr) {
    ctl::Message(std::string("unknown command '") + name + "'; scopectl --help lists the commands");
    return ctl::kExitUsage;
  }
  for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (!std::strcmp(argv[i], "--help"))
      return ctl::WriteOut(ctl::HelpText(), std::strlen(ctl::HelpText())) ? 0 : ctl::kExitUsage;
  ctl::ParsedArgs args;
  std::string error;
  if (!ctl::ParseArgs(argc - 2, argv + 2, command->options, command->optionCount, &args, &error)) {
    ctl::Message(std::string(name) + ": " + error + "; scopectl --help");
    return ctl::kExitUsage;
  }
  return command->run(args);
}

}  // namespace

int main(int argc, char** argv) {
  ctl::InstallInterruptHandler();
  const int code = Run(argc, argv);
  ctl::WorkFinished();
  return code;
}
