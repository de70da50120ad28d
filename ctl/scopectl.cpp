// scopectl.exe: the scopetools' console program for scripts. Reads the
// command, hands its words to the command's handler and returns its exit
// code (exitcodes.h). Machine output on stdout, messages on stderr.
#include <windows.h>

#include <float.h>

#include <cstring>
#include <string>
#include <vector>

#include "ctl/cmdline.h"
#include "ctl/command.h"
#include "ctl/console.h"
#include "ctl/exitcodes.h"
#include "ctl/help.h"
#include "generated/buildversion.h"
#include "include/scopeclip.h"

namespace {

bool IsHelp(const char* word) {
  return !std::strcmp(word, "--help") || !std::strcmp(word, "-h") || !std::strcmp(word, "/?") ||
         !std::strcmp(word, "help");
}

// scopectl reads its words in the ANSI code page. A character that page
// cannot hold reaches it as "?" (an invalid name), or by "best fit" as
// another character, which could name another, existing file. So the
// words after the program's name, as Windows holds them, must convert to
// that page and back unchanged; then the runtime's argv holds them
// exactly.
bool WordsFitCodePage() {
  const wchar_t* words = ctl::AfterProgramName(GetCommandLineW());
  int length = 0;
  while (words[length] != 0) ++length;
  if (length == 0) return true;
  // UTF-8 takes no flags and no used-default flag; the way back catches
  // what it cannot hold.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  const int bytes = WideCharToMultiByte(CP_ACP, flags, words, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  std::vector<char> ansi(static_cast<std::size_t>(bytes));
  if (WideCharToMultiByte(CP_ACP, flags, words, length, ansi.data(), bytes, nullptr,
                          utf8 ? nullptr : &usedDefault) != bytes ||
      usedDefault)
    return false;
  const int back = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), bytes, nullptr, 0);
  if (back != length) return false;
  std::vector<wchar_t> wide(static_cast<std::size_t>(back));
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), bytes, wide.data(), back);
  for (int i = 0; i < length; ++i)
    if (wide[static_cast<std::size_t>(i)] != words[i]) return false;
  return true;
}

int Run(int argc, char** argv) {
  if (!WordsFitCodePage()) {
    ctl::Message("the command line holds characters that this Windows's ANSI code page (" +
                 std::to_string(GetACP()) +
                 ") cannot express; scopectl takes names in that code page only: use names without them");
    return ctl::kExitUsage;
  }
  if (argc < 2) {
    ctl::Message("no command given; scopectl --help lists the commands");
    return ctl::kExitUsage;
  }
  const char* name = argv[1];
  if (IsHelp(name)) return ctl::WriteOut(ctl::HelpText(), std::strlen(ctl::HelpText())) ? 0 : ctl::kExitUsage;
  if (!std::strcmp(name, "--version")) {
    static const char kVersion[] = "scopectl " SCOPE_BUILD_VERSION "\n";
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
#if defined(__i386__)
  // The 32-bit build computes in the x87 unit: round every result to
  // double precision, as the SSE2 of the x86-64 build does, so that the
  // figures' text is the same on both.
  _controlfp(_PC_53, _MCW_PC);
#endif
  ctl::InstallInterruptHandler();
  const int code = Run(argc, argv);
  ctl::WorkFinished();
  return code;
}
