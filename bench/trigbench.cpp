// `scopectl level N` + `scopectl front F` as processes, from their start to
// their exit, against scopesim, compared with a bare program of ours
// (trigbare.exe) that makes the same searches and sends the same messages.
// Rounds alternate the two so that both meet the same machine; each run
// sets a level, or moves the front one step on (one press, read back). Prints the medians of a round and their ratio.
// Usage: trigbench <folder with scopectl.exe and substitute\scopesim.exe or
//        scopesim.exe> <trigbare.exe> [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchclock.h"

namespace {

double Now() { return NowMs(); }

// Runs a command line to its end; returns its exit code (-1: no start).
long RunProcess(std::string cmd) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<long>(code);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: trigbench <tools folder> <trigbare.exe> [rounds]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string ctl = "\"" + dir + "\\scopectl.exe\"";
  const std::string bare = std::string("\"") + argv[2] + "\"";
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 100;
  std::string sim = dir + "\\substitute\\scopesim.exe";
  if (GetFileAttributesA(sim.c_str()) == INVALID_FILE_ATTRIBUTES) sim = dir + "\\scopesim.exe";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string simCmd = "\"" + sim + "\" --front /";
  if (!CreateProcessA(nullptr, &simCmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::printf("cannot start %s\n", sim.c_str());
    return 1;
  }
  WaitForInputIdle(pi.hProcess, 10000);
  for (int i = 0; i < 200 && !FindWindowA("ThunderRT5Form", "Device Ch1 setting"); ++i) Sleep(50);

  std::vector<double> ours, baseline;
  int failures = 0;
  static const char* const kCaptions[4] = {nullptr, "/", "\\", "X"};
  int front = 1;  // shown now; each run moves it one step on: one press
  for (int i = 0; i < rounds + 2; ++i) {  // the first two rounds warm up
    const std::string level = std::to_string(i % 256);
    auto timeCtl = [&] {
      const double t = Now();
      failures += RunProcess(ctl + " level " + level) != 0;
      front = front % 3 + 1;
      failures += RunProcess(ctl + " front " + kCaptions[front]) != 0;
      return Now() - t;
    };
    auto timeBare = [&] {
      const double t = Now();
      failures += RunProcess(bare + " level " + level) != 0;
      front = front % 3 + 1;
      failures += RunProcess(bare + " front " + std::to_string(front)) != 0;
      return Now() - t;
    };
    // Which goes first changes every round: neither always meets the
    // application still busy with the other's changes.
    double a, b;
    if (i % 2 == 0) a = timeCtl(), b = timeBare();
    else b = timeBare(), a = timeCtl();
    if (i >= 2) ours.push_back(a), baseline.push_back(b);
  }
  PostMessageA(FindWindowA("ThunderRT5Form", "VARNIK digital oscilloscope - substitute"), WM_CLOSE, 0, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const double o = Median(ours), b = Median(baseline);
  std::printf("level N + front F as processes, start to exit, median of %d rounds: scopectl %.1f ms, "
              "bare program %.1f ms, ratio %.3f%s\n",
              rounds, o, b, b > 0 ? o / b : 0.0, failures ? " (some runs FAILED)" : "");
  return failures ? 1 : 0;
}
