// How fast captures are stored in a folder that already holds many: one
// trial a run, in a folder that scripts/bench has filled beforehand (from
// the Linux side, where making files is quick) with watch's own names.
//   watch  `scopectl watch FOLDER --count N --as FORMS` with its stdout on a
//          pipe; N captures of 1000 samples placed by this program, each as
//          soon as the last one was taken (its format is no longer on the
//          clipboard: watch empties it), so the spool fills and the worker
//          that creates the files sets the pace. A capture counts as stored
//          when watch prints its line (after its files are whole and its
//          index line is written).
//   empty  the file-system calls watch makes for each form, with nothing
//          written: a temporary "~capture-N.ext.<pid>-<k>.tmp" created
//          (CREATE_NEW), closed, and renamed to capture-N.ext
//          (MoveFileEx, write-through), for N after the highest number in
//          the folder.
//   direct the same number of empty files, each created under its final
//          name at once (CREATE_NEW, closed), no rename.
// Stored a second: (N - 1) / (time of the last capture stored - time of
// the first), so the start-up (watch reads the folder) stays out of it
// and is printed on its own.
// Usage: folderbench watch|empty|direct <folder> <captures> <forms, e.g.
//        bin,csv,json,svg> [scopectl.exe]
// Prints one line: "RESULT <mode> <forms> <files before> <stored> <rate> ...".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchclock.h"

namespace {

HWND g_owner;
UINT g_format;

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t comma; (comma = s.find(',', at)) != std::string::npos; at = comma + 1)
    out.push_back(s.substr(at, comma - at));
  out.push_back(s.substr(at));
  return out;
}

// The files of the folder (no subfolders) and the highest capture number.
unsigned CountFiles(const std::string& dir, unsigned* highest) {
  unsigned files = 0;
  *highest = 0;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    ++files;
    if (std::strncmp(found.cFileName, "capture-", 8) == 0) {
      const unsigned n = static_cast<unsigned>(std::strtoul(found.cFileName + 8, nullptr, 10));
      if (n > *highest) *highest = n;
    }
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return files;
}

// A capture of 1000 samples, Label "B<5 digits>", every one different.
std::string Record(unsigned n) {
  std::string r(36 + 1000, '\0');
  char label[8];
  std::snprintf(label, sizeof label, "B%05u", n % 100000);
  std::memcpy(&r[0], label, 6);
  r[6] = 36;
  r[7] = 50;
  r[8] = static_cast<char>(1000 >> 8), r[9] = static_cast<char>(1000 & 0xFF);
  r[10] = static_cast<char>(500 >> 8), r[11] = static_cast<char>(500 & 0xFF);
  const float dT = 1e-6f;
  std::memcpy(&r[12], &dT, 4);
  for (int i = 0; i < 1000; ++i) r[36 + i] = static_cast<char>((i * 7 + n * 37) & 0xFF);
  return r;
}

bool Place(const std::string& record) {
  bool open = false;
  for (int i = 0; i < 3000 && !(open = OpenClipboard(g_owner)); ++i) Sleep(i < 20 ? 0 : 1);
  if (!open) return false;
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, record.size());
  std::memcpy(GlobalLock(mem), record.data(), record.size());
  GlobalUnlock(mem);
  if (SetClipboardData(g_format, mem) == nullptr) GlobalFree(mem);
  CloseClipboard();
  return true;
}

DWORD WINAPI OwnerThread(LPVOID ready) {
  g_owner = CreateWindowA("STATIC", "folderbench", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                          GetModuleHandleA(nullptr), nullptr);
  SetEvent(static_cast<HANDLE>(ready));
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

// Until the capture is off the clipboard (watch empties it when it takes
// one); false after limitMs. The sequence number read after placing would
// race with a take that comes before it is read.
bool WaitTaken(double limitMs) {
  const double start = NowMs();
  while (IsClipboardFormatAvailable(g_format)) {
    if (NowMs() - start > limitMs) return false;
    Sleep(0);
  }
  return true;
}

// watch's stdout: the time of each line.
struct Lines {
  HANDLE read = nullptr;
  HANDLE event = nullptr;
  CRITICAL_SECTION lock;
  std::vector<double> times;
  std::size_t count() {
    EnterCriticalSection(&lock);
    const std::size_t n = times.size();
    LeaveCriticalSection(&lock);
    return n;
  }
};

DWORD WINAPI ReadLines(LPVOID p) {
  auto* l = static_cast<Lines*>(p);
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(l->read, buf, sizeof buf, &n, nullptr) && n > 0) {
    const double t = NowMs();
    EnterCriticalSection(&l->lock);
    for (DWORD i = 0; i < n; ++i)
      if (buf[i] == '\n') l->times.push_back(t);
    LeaveCriticalSection(&l->lock);
    SetEvent(l->event);
  }
  return 0;
}

std::string ReadAll(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

int Watch(const std::string& dir, int captures, const std::string& forms, const std::string& scopectl,
          unsigned before) {
  g_format = RegisterClipboardFormatA("VARNIK Capture Record");
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CreateThread(nullptr, 0, OwnerThread, ready, 0, nullptr);
  WaitForSingleObject(ready, INFINITE);

  Lines lines;
  InitializeCriticalSection(&lines.lock);
  lines.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE write = nullptr;
  if (!CreatePipe(&lines.read, &write, &inherit, 0)) return 3;
  SetHandleInformation(lines.read, HANDLE_FLAG_INHERIT, 0);
  const std::string errPath = dir + ".stderr.txt";
  HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::string cmd = "\"" + scopectl + "\" watch \"" + dir + "\" --count " + std::to_string(captures) +
                    " --as " + forms;
  const double started = NowMs();
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi)) {
    std::printf("cannot start %s\n", cmd.c_str());
    return 3;
  }
  CloseHandle(write);
  CloseHandle(err);
  CloseHandle(pi.hThread);
  HANDLE reader = CreateThread(nullptr, 0, ReadLines, &lines, 0, nullptr);

  // The first capture is taken once watch has read the folder and listens:
  // its start-up. Each further one as soon as the last is taken.
  double firstTaken = 0, lastTaken = 0;
  int placed = 0;
  for (int i = 1; i <= captures; ++i) {
    if (!Place(Record(static_cast<unsigned>(i)))) {
      std::printf("clipboard stayed busy at capture %d\n", i);
      break;
    }
    ++placed;
    if (!WaitTaken(i == 1 ? 600000 : 30000)) {
      std::printf("capture %d not taken within %d s\n", i, i == 1 ? 600 : 30);
      break;
    }
    lastTaken = NowMs();
    if (i == 1) firstTaken = lastTaken;
  }
  // Until every line is there, or 120 s without a new one.
  for (std::size_t seen = lines.count(); seen < static_cast<std::size_t>(placed);) {
    if (WaitForSingleObject(lines.event, 120000) == WAIT_TIMEOUT && lines.count() == seen) break;
    seen = lines.count();
  }
  DWORD code = 99;
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  } else {
    GetExitCodeProcess(pi.hProcess, &code);
  }
  WaitForSingleObject(reader, 5000);
  const std::vector<double> t = lines.times;
  const std::size_t stored = t.size();
  const double span = stored > 1 ? t.back() - t.front() : 0;
  const double rate = span > 0 ? (stored - 1) * 1000.0 / span : 0;
  // The two halves, to see the pace change within a trial.
  const std::size_t half = stored / 2;
  const double first = half > 1 ? (half - 1) * 1000.0 / (t[half - 1] - t[0]) : 0;
  const double second = stored - half > 1 ? (stored - half - 1) * 1000.0 / (t.back() - t[half]) : 0;
  std::printf("RESULT watch %s files_before=%u stored=%zu of %d rate=%.2f/s halves=%.2f,%.2f "
              "startup=%.0fms taking=%.2f/s exit=%lu\n",
              forms.c_str(), before, stored, captures, rate, first, second, firstTaken - started,
              lastTaken > firstTaken ? (placed - 1) * 1000.0 / (lastTaken - firstTaken) : 0.0,
              static_cast<unsigned long>(code));
  const std::string errText = ReadAll(errPath);
  const std::size_t at = errText.rfind("scopectl: stored ");
  if (at != std::string::npos) std::printf("  %s\n", errText.substr(at, errText.find('\n', at) - at).c_str());
  if (code != 0) std::printf("  stderr: %s\n", errText.c_str());
  return stored == static_cast<std::size_t>(captures) && code == 0 ? 0 : 1;
}

int Empty(const std::string& dir, int captures, const std::string& forms, bool rename, unsigned before,
          unsigned highest) {
  const std::vector<std::string> exts = Split(forms);
  std::vector<double> t;
  unsigned counter = 0, failures = 0;
  for (int i = 1; i <= captures; ++i) {
    const unsigned n = highest + static_cast<unsigned>(i);
    for (const std::string& ext : exts) {
      char name[64];
      std::snprintf(name, sizeof name, "capture-%06u.%s", n, ext.c_str());
      const std::string target = dir + "\\" + name;
      const std::string path =
          rename ? dir + "\\~" + name + "." + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(++counter) + ".tmp"
                 : target;
      HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        ++failures;
        continue;
      }
      CloseHandle(h);
      if (rename && !MoveFileExA(path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) ++failures;
    }
    t.push_back(NowMs());
  }
  const double span = t.size() > 1 ? t.back() - t.front() : 0;
  const double rate = span > 0 ? (t.size() - 1) * 1000.0 / span : 0;
  const std::size_t half = t.size() / 2;
  const double first = half > 1 ? (half - 1) * 1000.0 / (t[half - 1] - t[0]) : 0;
  const double second = t.size() - half > 1 ? (t.size() - half - 1) * 1000.0 / (t.back() - t[half]) : 0;
  std::printf("RESULT %s %s files_before=%u stored=%zu of %d rate=%.2f/s halves=%.2f,%.2f failures=%u\n",
              rename ? "empty" : "direct", forms.c_str(), before, t.size(), captures, rate, first, second,
              failures);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::printf("usage: folderbench watch|empty|direct <folder> <captures> <forms> [scopectl.exe]\n");
    return 2;
  }
  const std::string mode = argv[1], dir = argv[2], forms = argv[4];
  const int captures = std::atoi(argv[3]);
  CreateDirectoryA(dir.c_str(), nullptr);
  unsigned highest = 0;
  const unsigned before = CountFiles(dir, &highest);
  if (mode == "watch") {
    if (argc < 6) return 2;
    return Watch(dir, captures, forms, argv[5], before);
  }
  if (mode == "empty" || mode == "direct") return Empty(dir, captures, forms, mode == "empty", before, highest);
  return 2;
}
