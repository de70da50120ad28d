// stats and report against bare programs of ours, under Wine or Windows,
// each a process of its own, order turning, median of the rounds:
//   stats of a folder whose index holds the figures  / a program that only
//                                                      splits index.csv into fields
//   stats from the .bin files, report               / a program that reads every
//                                                      .bin and sums its samples
// and stats over a quarter of the captures (scripts/bench compares the peak
// memory of the two from the Linux side).
//   statsbench <tools folder> <root of make_stats_folders.py> [rounds]
//   statsbench --split FILE | --sum DIR   (the bare programs)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The bare programs.
int Split(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  static char buffer[1 << 16];
  DWORD got = 0;
  unsigned long long fields = 0, lines = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
    for (DWORD i = 0; i < got; ++i) {
      fields += buffer[i] == ',';
      lines += buffer[i] == '\n';
    }
  CloseHandle(h);
  std::printf("%llu lines, %llu fields\n", lines, fields + lines);
  return 0;
}

int Sum(const char* dir) {
  WIN32_FIND_DATAA found;
  HANDLE f = FindFirstFileA((std::string(dir) + "\\*.bin").c_str(), &found);
  if (f == INVALID_HANDLE_VALUE) return 1;
  std::vector<unsigned char> data;
  unsigned long long sum = 0, files = 0;
  do {
    HANDLE h = CreateFileA((std::string(dir) + "\\" + found.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    data.resize(GetFileSize(h, nullptr));
    DWORD got = 0;
    ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
    CloseHandle(h);
    for (DWORD i = 36; i < got; ++i) sum += data[i];
    ++files;
  } while (FindNextFileA(f, &found));
  FindClose(f);
  std::printf("%llu files, sum %llu\n", files, sum);
  return 0;
}

struct Outcome {
  double ms;
  DWORD code;
};

Outcome Time(const std::string& command) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  si.hStdOutput = nul;
  si.hStdError = nul;
  si.hStdInput = nullptr;
  PROCESS_INFORMATION pi{};
  std::string line = command;
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(nul);
    return {-1, 0};
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  QueryPerformanceCounter(&b);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(nul);
  return {(b.QuadPart - a.QuadPart) * 1000.0 / f.QuadPart, code};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--split") return Split(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--sum") return Sum(argv[2]);
  if (argc < 3) {
    std::printf("usage: statsbench <tools folder> <folders root> [rounds]\n");
    return 2;
  }
  const std::string ctl = "\"" + std::string(argv[1]) + "\\scopectl.exe\"", root = argv[2];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string me = "\"" + std::string(self) + "\"";
  const std::string measured = root + "\\measured", bins = root + "\\bins";
  struct Job {
    const char* name;
    std::string command;
  } jobs[] = {
      {"stats (index with figures)", ctl + " stats \"" + measured + "\" --as json"},
      {"bare: split index.csv", me + " --split \"" + measured + "\\index.csv\""},
      {"stats (figures from .bin)", ctl + " stats \"" + bins + "\" --as json"},
      {"report (figures from .bin)", ctl + " report \"" + bins + "\" --html \"" + root + "\\report.html\""},
      {"bare: read and sum every .bin", me + " --sum \"" + bins + "\""},
      {"stats (a quarter of the captures)", ctl + " stats \"" + root + "\\measured-quarter\" --as json"},
      {"bare: split a quarter's index.csv", me + " --split \"" + root + "\\measured-quarter\\index.csv\""},
  };
  const int n = sizeof jobs / sizeof *jobs;
  std::vector<double> ms[n];
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < n; ++k) {
      const int i = (r + k) % n;
      const Outcome o = Time(jobs[i].command);
      if (o.ms < 0 || (o.code != 0 && o.code != 6)) std::printf("  %s failed (exit code %lu)\n", jobs[i].name, o.code);
      ms[i].push_back(o.ms);
    }
  for (int i = 0; i < n; ++i)
    std::printf("  %-36s %9.1f ms (median of %d)\n", jobs[i].name, Median(ms[i]), rounds);
  const double split = Median(ms[1]), sum = Median(ms[4]);
  std::printf("stats from the index / bare split %.2f; stats from .bin / bare sum %.2f; report / bare sum %.2f\n",
              Median(ms[0]) / split, Median(ms[2]) / sum, Median(ms[3]) / sum);
  // Past the start of a process (scopectl's imports cost more than the
  // bare program's): the three quarters' difference.
  const double more = Median(ms[0]) - Median(ms[5]), bareMore = Median(ms[1]) - Median(ms[6]);
  std::printf("stats from the index, the three quarters more captures: %.1f ms against %.1f ms, ratio %.2f\n", more,
              bareMore, bareMore > 0 ? more / bareMore : 0.0);
  return 0;
}
