// `scopectl watch` against a bare program of ours (watchbare.exe) that makes
// the same platform calls for each capture, under the same conditions:
//  (a) latency: the time from a capture being placed on the clipboard (just
//      before this program's CloseClipboard) to DIR\capture-NNNNNN.bin
//      being there whole (both programs rename a finished temporary file);
//      the next capture is placed once the watcher has printed its line for
//      the previous one (its last step) and had a short rest;
//  (b) the highest rate at which no capture is missed: trials of N
//      captures, each placed at least T ms after the previous one, for T
//      going down a list; a program's figure is the rate of its last trial
//      before the first one that missed (or stored wrong or twice) a capture.
// Each watcher is a fresh process in a fresh folder; which program runs
// first alternates every round (and every interval), because a fixed order
// lets one of them always meet a machine still busy with the other.
// This program owns the captures it places; a thread of its own handles the
// owner's messages at once (emptying the clipboard waits for its owner).
//  (c) stored/placed of 10 000-sample captures placed at 50, 100 and 200 a
//      second (without waiting for the watcher), for the bare program
//      taking into memory only, scopectl --as bin and scopectl with all four
//      forms, side by side in one run; scopectl's own count of misses
//      (stored + missed = placed); and the time from a capture placed to it
//      taken off the clipboard (the clipboard's sequence number moves),
//      scopectl with four forms against the bare program; and the cost of
//      the event lines on stdout: four forms with --ndjson (whose stdout
//      holds every event; its captures are the "capture" lines) beside
//      four forms without it, in both figures;
//  (d) with a soak count: that many captures at 50 a second, four forms;
//  (e) with a kill soak count: that many at 50 a second, four forms, the
//      watcher ended with TerminateProcess halfway and a new one started
//      in the same folder: every capture byte for byte and in order, once,
//      and stored + missed (its missed events, both runs) = placed.
// 0 latency or rate rounds leave (a) or (b) out.
// Usage: watchbench <folder with scopectl.exe and scopeclip.dll> <watchbare.exe>
//                   <scratch folder> [latency rounds] [rate rounds] [captures a trial]
//                   [captures at each rate] [soak captures] [kill soak captures]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchclock.h"

namespace {

constexpr int kRecordSize = 36 + 1000;
HWND g_owner;
UINT g_format;

double Now() { return NowMs(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// A capture like scopesim's stream: Label "<tag><5 digits>", 1000 samples
// that move on with the number, so that every capture differs.
std::string Record(char tag, unsigned n) {
  std::string r(kRecordSize, '\0');
  char label[8];
  std::snprintf(label, sizeof label, "%c%05u", tag, n % 100000);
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

// Places the record; returns the time just before CloseClipboard (the
// moment the watchers are told), or 0 when the clipboard stayed busy.
double Place(const std::string& record) {
  bool open = false;
  for (int i = 0; i < 3000 && !(open = OpenClipboard(g_owner)); ++i) Sleep(i < 20 ? 0 : 1);
  if (!open) return 0;
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, record.size());
  std::memcpy(GlobalLock(mem), record.data(), record.size());
  GlobalUnlock(mem);
  if (SetClipboardData(g_format, mem) == nullptr) GlobalFree(mem);
  const double t = Now();
  CloseClipboard();
  return t;
}

DWORD WINAPI OwnerThread(LPVOID ready) {
  g_owner = CreateWindowA("STATIC", "watchbench", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                          GetModuleHandleA(nullptr), nullptr);
  SetEvent(static_cast<HANDLE>(ready));
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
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

std::string CaptureFile(const std::string& dir, unsigned n) {
  char name[32];
  std::snprintf(name, sizeof name, "\\capture-%06u.bin", n);
  return dir + name;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Removes a folder of files (no subfolders).
void RemoveFolder(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileA((dir + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

// A watcher process whose stdout lines (one a stored capture) are counted
// by a thread of ours as they come. With captureEvents (scopectl --ndjson:
// its stdout holds every event) only the lines of "capture" events count.
class Watcher {
 public:
  bool Start(const std::string& cmd, const std::string& dir, bool captureEvents = false, bool fresh = true) {
    dir_ = dir;
    captureEvents_ = captureEvents;
    if (fresh) RemoveFolder(dir);
    CreateDirectoryA(dir.c_str(), nullptr);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&read_, &write, &inherit, 0)) return false;
    SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
    HANDLE err = CreateFileA((dir + ".stderr.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::string line = cmd;
    const BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &si, &pi);
    CloseHandle(write);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    if (!started) {
      std::printf("cannot start %s\n", cmd.c_str());
      return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    lineEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    reader_ = CreateThread(nullptr, 0, Reader, this, 0, nullptr);
    change_ = FindFirstChangeNotificationA(dir.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    return true;
  }

  long lines() const { return lines_; }

  // A hard kill, as the task manager's.
  void Kill() {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 10000);
    WaitForSingleObject(reader_, 5000);
    CloseHandle(reader_);
    CloseHandle(process_);
    CloseHandle(read_);
    CloseHandle(lineEvent_);
    if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
    change_ = INVALID_HANDLE_VALUE;
  }

  // Until the watcher has printed n lines; false after quietMs without one.
  bool WaitLines(long n, DWORD quietMs) {
    while (lines_ < n)
      if (WaitForSingleObject(lineEvent_, quietMs) == WAIT_TIMEOUT && lines_ < n) return false;
    return true;
  }

  // Until capture-<n>.bin is there; the time it was seen, or 0 after 10 s.
  double WaitFile(unsigned n) {
    const std::string path = CaptureFile(dir_, n);
    const double start = Now();
    for (;;) {
      if (Exists(path)) return Now();
      if (Now() - start > 10000) return 0;
      // Woken by the folder's change notification; 1 ms at most in case
      // one is missed.
      if (change_ != INVALID_HANDLE_VALUE) {
        WaitForSingleObject(change_, 1);
        FindNextChangeNotification(change_);
      } else {
        Sleep(1);
      }
    }
  }

  // Ends a watcher that is waiting for more captures by giving it some
  // (tagged 'F'); returns its exit code, -1 when it had to be killed.
  long Finish(long expectedLines) {
    for (unsigned f = 1; WaitForSingleObject(process_, 0) == WAIT_TIMEOUT && f <= 10000; ++f) {
      const long before = lines_;
      Place(Record('F', f));
      WaitLines(before + 1, 2000);
      if (lines_ >= expectedLines) break;
    }
    long code = -1;
    // 10 s to exit, and 10 s more each time while it is still storing (its
    // folder changed in the last 10 s: a soak's queue can take minutes).
    if (change_ != INVALID_HANDLE_VALUE) FindNextChangeNotification(change_);
    DWORD exited = WAIT_TIMEOUT;
    for (;;) {
      exited = WaitForSingleObject(process_, 10000);
      if (exited != WAIT_TIMEOUT || change_ == INVALID_HANDLE_VALUE ||
          WaitForSingleObject(change_, 0) != WAIT_OBJECT_0)
        break;
      FindNextChangeNotification(change_);
    }
    if (exited == WAIT_TIMEOUT) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, 5000);
    } else {
      DWORD c = 0;
      GetExitCodeProcess(process_, &c);
      code = static_cast<long>(c);
    }
    WaitForSingleObject(reader_, 5000);
    CloseHandle(reader_);
    CloseHandle(process_);
    CloseHandle(read_);
    CloseHandle(lineEvent_);
    if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
    return code;
  }

 private:
  static DWORD WINAPI Reader(LPVOID self) {
    auto* w = static_cast<Watcher*>(self);
    char buf[4096];
    DWORD n = 0;
    std::string line;  // the line begun so far (captureEvents only)
    while (ReadFile(w->read_, buf, sizeof buf, &n, nullptr) && n > 0) {
      for (DWORD i = 0; i < n; ++i) {
        if (!w->captureEvents_) {
          if (buf[i] == '\n') InterlockedIncrement(&w->lines_);
          continue;
        }
        if (buf[i] != '\n') {
          line += buf[i];
          continue;
        }
        if (line.find("\"event\":\"capture\"") != std::string::npos) InterlockedIncrement(&w->lines_);
        line.clear();
      }
      SetEvent(w->lineEvent_);
    }
    return 0;
  }

  std::string dir_;
  HANDLE process_ = nullptr, read_ = nullptr, lineEvent_ = nullptr, reader_ = nullptr;
  HANDLE change_ = INVALID_HANDLE_VALUE;
  bool captureEvents_ = false;
  volatile LONG lines_ = 0;
};

struct Program {
  const char* name;
  std::string command;  // without DIR and the count
  bool scopectl;
  std::string tail = "";  // after the count
  bool ndjson = false;    // its stdout holds the event lines (--ndjson)
  std::string Command(const std::string& dir, long count) const {
    return (scopectl ? command + " watch \"" + dir + "\" --count " + std::to_string(count)
                     : command + " \"" + dir + "\" " + std::to_string(count)) +
           tail;
  }
};

int g_failures = 0;

void Failure(const Program& p, const std::string& what) {
  ++g_failures;
  std::printf("  FAILED (%s): %s\n", p.name, what.c_str());
}

// Which of the captures B1..Bn the files capture-<first>... hold (each
// byte for byte as placed); counts wrong, doubled and out-of-order files.
struct Tally {
  unsigned stored = 0, wrong = 0, doubled = 0, disordered = 0;
};
std::string BigRecord(char tag, unsigned n);
Tally Check(const std::string& dir, unsigned first, unsigned n, bool big = false) {
  Tally t;
  std::vector<bool> seen(n + 1, false);
  unsigned last = 0;
  for (unsigned f = first; Exists(CaptureFile(dir, f)); ++f) {
    const std::string bytes = ReadAll(CaptureFile(dir, f));
    if (bytes.size() < 6 || bytes[0] == 'F') continue;
    const unsigned seq = static_cast<unsigned>(std::atoi(bytes.substr(1, 5).c_str()));
    if (bytes[0] != 'B' || seq == 0 || seq > n || bytes != (big ? BigRecord('B', seq) : Record('B', seq))) {
      ++t.wrong;
      continue;
    }
    if (seen[seq]) ++t.doubled;
    else ++t.stored;
    if (seq < last) ++t.disordered;
    seen[seq] = true;
    last = seq;
  }
  return t;
}

// One run of (a): two warm-up captures, then `captures` timed ones.
void LatencyRun(const Program& p, const std::string& dir, int captures, std::vector<double>* out,
                std::vector<double>* cycle) {
  Watcher w;
  if (!w.Start(p.Command(dir, 2 + captures), dir)) return Failure(p, "start");
  for (unsigned i = 1; i <= 2; ++i) {
    Place(Record('W', i));
    if (!w.WaitLines(i, 10000)) {
      w.Finish(2 + captures);
      return Failure(p, "warm-up capture not stored");
    }
  }
  for (int i = 1; i <= captures; ++i) {
    Sleep(10);  // the watcher waits for the clipboard again
    const double placed = Place(Record('B', static_cast<unsigned>(i)));
    const double seen = w.WaitFile(2u + static_cast<unsigned>(i));
    if (placed == 0 || seen == 0) {
      w.Finish(2 + captures);
      return Failure(p, "capture " + std::to_string(i) + " not stored within 10 s");
    }
    out->push_back(seen - placed);
    w.WaitLines(2 + i, 10000);
    cycle->push_back(Now() - placed);
  }
  const long code = w.Finish(2 + captures);
  const Tally t = Check(dir, 3, static_cast<unsigned>(captures));
  if (code != 0 || t.stored != static_cast<unsigned>(captures) || t.wrong || t.doubled)
    Failure(p, "latency run: exit code " + std::to_string(code) + ", " + std::to_string(t.stored) +
                   " stored, " + std::to_string(t.wrong) + " wrong, " + std::to_string(t.doubled) +
                   " twice");
}

// One trial of (b); true when no capture was missed. *rate: captures a
// second achieved (placements are at least intervalMs apart).
bool RateTrial(const Program& p, const std::string& dir, int captures, double intervalMs, double* rate,
               unsigned* missed) {
  *missed = static_cast<unsigned>(captures);
  Watcher w;
  if (!w.Start(p.Command(dir, 1 + captures), dir)) {
    Failure(p, "start");
    return false;
  }
  Place(Record('W', 1));
  if (!w.WaitLines(1, 10000)) {
    w.Finish(1 + captures);
    Failure(p, "warm-up capture not stored");
    return false;
  }
  Sleep(20);
  double first = 0, previous = 0;
  for (int i = 1; i <= captures; ++i) {
    if (i > 1) {
      for (double left; (left = previous + intervalMs - Now()) > 0;)
        Sleep(static_cast<DWORD>(left) + 1);
    }
    previous = Place(Record('B', static_cast<unsigned>(i)));
    if (i == 1) first = previous;
  }
  *rate = captures > 1 && previous > first ? (captures - 1) * 1000.0 / (previous - first) : 0;
  w.WaitLines(1 + captures, 1000);
  const long code = w.Finish(1 + captures);
  const Tally t = Check(dir, 2, static_cast<unsigned>(captures));
  if (code != 0) Failure(p, "rate trial: exit code " + std::to_string(code));
  if (t.wrong || t.doubled || t.disordered)
    Failure(p, "rate trial: " + std::to_string(t.wrong) + " wrong, " + std::to_string(t.doubled) +
                   " twice, " + std::to_string(t.disordered) + " out of order");
  *missed = static_cast<unsigned>(captures) - t.stored;
  return code == 0 && t.stored == static_cast<unsigned>(captures) && !t.wrong && !t.doubled;
}


// A capture of 10 000 samples, otherwise as Record.
std::string BigRecord(char tag, unsigned n) {
  std::string r = Record(tag, n);
  r.resize(36 + 10000);
  r[8] = static_cast<char>(10000 >> 8), r[9] = static_cast<char>(10000 & 0xFF);
  for (int i = 0; i < 10000; ++i) r[36 + i] = static_cast<char>((i * 7 + n * 37) & 0xFF);
  return r;
}

// (c) One trial: `captures` big records placed intervalMs apart whatever
// the watcher does. *stored: taken (bare) or stored whole (scopectl);
// *missed: scopectl's own count (its closing line), else 0.
void StoredTrial(const Program& p, const std::string& dir, int captures, double intervalMs, unsigned* stored,
                 unsigned* missed, std::string* behind) {
  *stored = *missed = 0;
  Watcher w;
  if (!w.Start(p.Command(dir, 1 + captures), dir, p.ndjson)) return Failure(p, "start");
  Place(BigRecord('W', 1));
  if (!w.WaitLines(1, 10000)) {
    w.Finish(1 + captures);
    return Failure(p, "warm-up capture not stored");
  }
  Sleep(20);
  double previous = 0;
  for (int i = 1; i <= captures; ++i) {
    if (i > 1)
      for (double left; (left = previous + intervalMs - Now()) > 0;) Sleep(static_cast<DWORD>(left) + 1);
    previous = Place(BigRecord('B', static_cast<unsigned>(i)));
  }
  w.WaitLines(1 + captures, 3000);
  const long taken = w.lines();
  const long code = w.Finish(1 + captures);
  if (!p.scopectl) {
    *stored = static_cast<unsigned>(std::min<long>(taken, 1 + captures) - 1);
    return;
  }
  const Tally t = Check(dir, 2, static_cast<unsigned>(captures), true);
  *stored = t.stored;
  if (code != 0 || t.wrong || t.doubled || t.disordered)
    Failure(p, "stored trial: exit code " + std::to_string(code) + ", " + std::to_string(t.wrong) +
                   " wrong, " + std::to_string(t.doubled) + " twice, " + std::to_string(t.disordered) +
                   " out of order");
  const std::string err = ReadAll(dir + ".stderr.txt");
  // The closing line is the last one so begun: it is written once, at the
  // end (the heartbeat, once a minute, begins "scopectl: so far").
  const std::size_t at = err.rfind("scopectl: stored ");
  unsigned all = 0;
  if (at == std::string::npos ||
      std::sscanf(err.c_str() + at, "scopectl: stored %u captures, missed %u", &all, missed) != 2)
    Failure(p, "no closing line: " + err);
  const std::size_t fell = err.find("at most ");
  if (fell != std::string::npos) *behind = err.substr(fell, err.find('\n', fell) - fell);
}

// (c) Placed to taken: the clipboard's sequence number moves when the
// watcher empties it.
void TakeLatency(const Program& p, const std::string& dir, int captures, std::vector<double>* out) {
  Watcher w;
  if (!w.Start(p.Command(dir, 1 + captures), dir, p.ndjson)) return Failure(p, "start");
  Place(BigRecord('W', 1));
  if (!w.WaitLines(1, 10000)) {
    w.Finish(1 + captures);
    return Failure(p, "warm-up capture not stored");
  }
  for (int i = 1; i <= captures; ++i) {
    Sleep(10);
    const double placed = Place(BigRecord('B', static_cast<unsigned>(i)));
    const DWORD sequence = GetClipboardSequenceNumber();
    while (GetClipboardSequenceNumber() == sequence && Now() - placed < 10000) Sleep(0);
    out->push_back(Now() - placed);
    w.WaitLines(1 + i, 10000);
  }
  w.Finish(1 + captures);
}

// The "count" of every missed event in an event log.
unsigned MissedInLog(const std::string& log) {
  unsigned missed = 0;
  for (std::size_t at = 0; (at = log.find("\"event\":\"missed\"", at)) != std::string::npos; ++at) {
    const std::size_t c = log.find("\"count\":", at);
    if (c != std::string::npos) missed += static_cast<unsigned>(std::atoi(log.c_str() + c + 8));
  }
  return missed;
}

// (e) A kill in the middle of a stream: placed at 50 a second, the watcher
// killed after half of them (its backlog only in its spool), a new one
// started in the same folder (a marker placed until it takes one, so that
// nothing is placed while no watcher listens), the rest placed.
void KillSoak(const Program& p, const std::string& dir, int captures) {
  Watcher w;
  if (!w.Start(p.Command(dir, 1 + captures), dir, p.ndjson)) return Failure(p, "start");
  Place(BigRecord('W', 1));
  if (!w.WaitLines(1, 10000)) {
    w.Finish(1 + captures);
    return Failure(p, "warm-up capture not stored");
  }
  const int half = captures / 2;
  double previous = 0;
  auto placeRange = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      for (double left; (left = previous + 20 - Now()) > 0;) Sleep(static_cast<DWORD>(left) + 1);
      previous = Place(BigRecord('B', static_cast<unsigned>(i)));
    }
  };
  const double start = Now();
  placeRange(1, half);
  Sleep(100);  // the last of them taken
  const std::string spool = ReadAll(dir + "\\watch.spool");
  const long storedBefore = w.lines() - 1;
  w.Kill();
  Watcher again;
  if (!again.Start(p.Command(dir, 1 + captures - half), dir, p.ndjson, false)) return Failure(p, "restart");
  for (unsigned f = 1;; ++f) {  // until the new watcher takes a marker
    Place(Record('F', f));
    const DWORD sequence = GetClipboardSequenceNumber();
    const double placed = Now();
    while (GetClipboardSequenceNumber() == sequence && Now() - placed < 1000) Sleep(1);
    if (GetClipboardSequenceNumber() != sequence) break;
    if (f > 60) {
      again.Finish(1);
      return Failure(p, "the restarted watcher takes nothing");
    }
  }
  placeRange(half + 1, captures);
  again.WaitLines(1 + captures - half, 3000);
  const long code = again.Finish(1 + captures - half);
  const double took = Now() - start;
  const Tally t = Check(dir, 2, static_cast<unsigned>(captures), true);
  const unsigned missed = MissedInLog(ReadAll(dir + "\\events.ndjson"));
  std::printf("kill soak, %d captures at 50/s with 4 forms, TerminateProcess after %d with %ld stored and "
              "%zu bytes in the spool: %u stored + %u missed = %u (placed %d); %u wrong, %u twice, %u out of "
              "order; %.0f s; exit code of the restarted watch %ld\n",
              captures, half, storedBefore, spool.size(), t.stored, missed, t.stored + missed, captures, t.wrong,
              t.doubled, t.disordered, took / 1000, code);
  if (t.stored + missed != static_cast<unsigned>(captures) || t.wrong || t.doubled || t.disordered)
    Failure(p, "kill soak: not every capture accounted for");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::printf("usage: watchbench <tools folder> <watchbare.exe> <scratch folder> [latency rounds] "
                "[rate rounds] [captures a trial]\n");
    return 2;
  }
  const std::string tools = argv[1], scratch = argv[3];
  const int latencyRounds = argc > 4 ? std::atoi(argv[4]) : 10;
  const int rateRounds = argc > 5 ? std::atoi(argv[5]) : 5;
  const int trialCaptures = argc > 6 ? std::atoi(argv[6]) : 100;
  const int kLatencyCaptures = 20;
  const Program programs[2] = {{"scopectl", "\"" + tools + "\\scopectl.exe\"", true},
                               {"bare", std::string("\"") + argv[2] + "\"", false}};
  CreateDirectoryA(scratch.c_str(), nullptr);
  g_format = RegisterClipboardFormatA("VARNIK Capture Record");
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CreateThread(nullptr, 0, OwnerThread, ready, 0, nullptr);
  WaitForSingleObject(ready, INFINITE);

  // (a) latency
  if (latencyRounds > 0) {
  std::vector<double> latency[2], cycle[2];
  for (int r = 0; r < latencyRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int i = (r + k) % 2;  // scopectl first in even rounds
      LatencyRun(programs[i], scratch + "\\lat-" + programs[i].name, kLatencyCaptures, &latency[i],
                 &cycle[i]);
    }
  }
  const double la = Median(latency[0]), lb = Median(latency[1]);
  std::printf("placed to capture file whole, median of %zu and %zu (%d rounds, order alternating): "
              "scopectl %.2f ms, bare program %.2f ms, ratio %.3f\n",
              latency[0].size(), latency[1].size(), latencyRounds, la, lb, lb > 0 ? la / lb : 0.0);
  std::printf("  quartiles and 90th percentile: scopectl %.2f / %.2f / %.2f ms, bare %.2f / %.2f / %.2f ms\n",
              Quantile(latency[0], 0.25), Quantile(latency[0], 0.75), Quantile(latency[0], 0.9),
              Quantile(latency[1], 0.25), Quantile(latency[1], 0.75), Quantile(latency[1], 0.9));
  std::printf("  placed to the watcher's line on stdout (its last step), median: scopectl %.2f ms, "
              "bare %.2f ms\n", Median(cycle[0]), Median(cycle[1]));
  }

  if (rateRounds > 0) {
  // (b) highest rate without a missed capture: every interval for both
  // programs in every round; a round's figure for a program is the rate of
  // its last trial before the first one that missed anything.
  static const double kIntervals[] = {20, 15, 10, 8, 6, 5, 4, 3, 2, 1};
  constexpr int kSteps = sizeof kIntervals / sizeof kIntervals[0];
  std::vector<double> best[2];
  unsigned missedAt[2][kSteps] = {};
  double rateAt[2][kSteps] = {};
  for (int r = 0; r < rateRounds; ++r) {
    double rate[2] = {0, 0}, lastInterval[2] = {0, 0};
    bool clean[2] = {true, true};
    for (int step = 0; step < kSteps; ++step) {
      for (int k = 0; k < 2; ++k) {
        const int i = (r + step + k) % 2;
        double achieved = 0;
        unsigned missed = 0;
        const bool ok = RateTrial(programs[i], scratch + "\\rate-" + programs[i].name, trialCaptures,
                                  kIntervals[step], &achieved, &missed);
        missedAt[i][step] += missed;
        rateAt[i][step] += achieved / rateRounds;
        if (clean[i] && ok) rate[i] = achieved, lastInterval[i] = kIntervals[step];
        else clean[i] = false;
      }
    }
    std::printf("  rate round %d: scopectl %.0f/s (placed %.0f ms apart), bare %.0f/s (%.0f ms)\n", r + 1,
                rate[0], lastInterval[0], rate[1], lastInterval[1]);
    best[0].push_back(rate[0]);
    best[1].push_back(rate[1]);
  }
  std::printf("  captures missed of %d at each spacing (mean rate reached):\n", trialCaptures * rateRounds);
  for (int step = 0; step < kSteps; ++step)
    std::printf("    %2.0f ms apart: scopectl %3u (%.0f/s), bare %3u (%.0f/s)\n", kIntervals[step],
                missedAt[0][step], rateAt[0][step], missedAt[1][step], rateAt[1][step]);
  const double ra = Median(best[0]), rb = Median(best[1]);
  std::printf("highest rate with no capture missed (%d a trial), median of %d rounds: scopectl %.0f/s, "
              "bare program %.0f/s, ratio (bare/scopectl) %.3f\n",
              trialCaptures, rateRounds, ra, rb, ra > 0 ? rb / ra : 0.0);
  }
  // (c) stored/placed at fixed rates, and placed to taken.
  const int ratioCaptures = argc > 7 ? std::atoi(argv[7]) : 300;
  const int soakCaptures = argc > 8 ? std::atoi(argv[8]) : 0;
  const int killSoakCaptures = argc > 9 ? std::atoi(argv[9]) : 0;
  const std::string bare = std::string("\"") + argv[2] + "\"";
  // The first four always; with a previous build's tools folder
  // (argument 10), that build's four forms with and without a disk budget
  // beside this build's, in the same trials.
  std::vector<Program> third = {
      {"bare (memory)", bare, false, " --memory"},
      {"scopectl --as bin", programs[0].command, true, " --as bin"},
      {"scopectl 4 forms", programs[0].command, true, " --as bin,csv,json,svg"},
      {"scopectl 4 forms --ndjson", programs[0].command, true, " --as bin,csv,json,svg --ndjson", true}};
  if (argc > 10) {
    const std::string previous = std::string("\"") + argv[10] + "\\scopectl.exe\"";
    third.push_back({"previous 4 forms", previous, true, " --as bin,csv,json,svg"});
    third.push_back({"scopectl 4 forms --max-bytes", programs[0].command, true,
                     " --as bin,csv,json,svg --max-bytes 100G"});
    third.push_back({"previous 4 forms --max-bytes", previous, true, " --as bin,csv,json,svg --max-bytes 100G"});
  }
  // watch --mask: every capture judged against a mask of its own settings
  // (a band as wide as the levels go, so that none fails), made here from
  // one of the records the trials place.
  const std::string golden = scratch + "\\mask-golden.bin", mask = scratch + "\\mask.json";
  {
    const std::string record = BigRecord('W', 1);
    HANDLE f = CreateFileA(golden.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD wrote = 0;
    if (f != INVALID_HANDLE_VALUE) WriteFile(f, record.data(), static_cast<DWORD>(record.size()), &wrote, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    DeleteFileA(mask.c_str());
    std::string line = programs[0].command + " mask make \"" + golden + "\" --out \"" + mask + "\" --tolerance 255";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD code = 1;
    if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
      WaitForSingleObject(pi.hProcess, 60000);
      GetExitCodeProcess(pi.hProcess, &code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    if (code != 0) std::printf("cannot make the mask (exit code %lu): no --mask trials\n", code);
    else third.push_back({"scopectl --as bin --mask", programs[0].command, true, " --as bin --mask \"" + mask + "\""});
  }
  const int programCount = static_cast<int>(third.size());
  if (ratioCaptures > 0) {
    std::printf("stored/placed, %d captures of 10 000 samples at each rate (one run, side by side, order "
                "turning):\n",
                ratioCaptures);
    const int rates[] = {50, 100, 200};
    for (int ri = 0; ri < 3; ++ri) {
      const int rate = rates[ri];
      unsigned stored[8] = {}, missed[8] = {};
      std::string behind[8];
      for (int k = 0; k < programCount; ++k) {
        const int i = (ri + k) % programCount;
        StoredTrial(third[i], scratch + "\\ratio-" + std::to_string(i), ratioCaptures, 1000.0 / rate,
                    &stored[i], &missed[i], &behind[i]);
      }
      const double base = stored[0] > 0 ? stored[0] : 1;
      std::printf("  %3d/s: bare %u/%d; --as bin %u stored + %u missed (ratio to bare %.3f); 4 forms %u "
                  "stored + %u missed (ratio %.3f)\n",
                  rate, stored[0], ratioCaptures, stored[1], missed[1], stored[1] / base, stored[2], missed[2],
                  stored[2] / base);
      std::printf("         4 forms --ndjson %u stored + %u missed (ratio to bare %.3f); stored/placed "
                  "%.3f without --ndjson, %.3f with\n",
                  stored[3], missed[3], stored[3] / base, stored[2] / static_cast<double>(ratioCaptures),
                  stored[3] / static_cast<double>(ratioCaptures));
      for (int k = 4; k < programCount; ++k)
        std::printf("         %s %u stored + %u missed (ratio to bare %.3f)\n", third[k].name, stored[k], missed[k],
                    stored[k] / base);
      for (int k = 1; k < programCount; ++k) {
        if (stored[k] + missed[k] != static_cast<unsigned>(ratioCaptures))
          std::printf("    %s: stored + missed = %u, placed %d\n", third[k].name, stored[k] + missed[k],
                      ratioCaptures);
        if (!behind[k].empty()) std::printf("    %s: %s\n", third[k].name, behind[k].c_str());
      }
    }
    // Placed to taken: the bare program, four forms, four forms --ndjson
    // (and the previous build's four forms).
    std::vector<int> takers = {0, 2, 3};
    if (argc > 10) takers.push_back(4);  // the previous build's 4 forms
    const int takerCount = static_cast<int>(takers.size());
    std::vector<double> taken[4];
    for (int r = 0; r < 6; ++r)
      for (int k = 0; k < takerCount; ++k) {
        const int i = (r + k) % takerCount;
        TakeLatency(third[takers[i]], scratch + "\\take-" + std::to_string(i), 25, &taken[i]);
      }
    const double bareTake = Median(taken[0]), formsTake = Median(taken[1]), ndjsonTake = Median(taken[2]);
    std::printf("placed to taken, median of %zu, %zu and %zu: scopectl (4 forms) %.2f ms, with --ndjson "
                "%.2f ms, bare %.2f ms; ratio to bare %.3f and %.3f; --ndjson / without %.3f\n",
                taken[1].size(), taken[2].size(), taken[0].size(), formsTake, ndjsonTake, bareTake,
                bareTake > 0 ? formsTake / bareTake : 0.0, bareTake > 0 ? ndjsonTake / bareTake : 0.0,
                formsTake > 0 ? ndjsonTake / formsTake : 0.0);
    if (takerCount > 3) {
      const double previousTake = Median(taken[3]);
      std::printf("  the previous build's 4 forms, median of %zu: %.2f ms (this build / previous %.3f)\n",
                  taken[3].size(), previousTake, previousTake > 0 ? formsTake / previousTake : 0.0);
    }
  }
  if (soakCaptures > 0) {
    unsigned stored = 0, missed = 0;
    std::string behind;
    StoredTrial(third[2], scratch + "\\soak", soakCaptures, 20, &stored, &missed, &behind);
    std::printf("soak, %d captures at 50/s with 4 forms: %u stored + %u missed = %u (placed %d); %s\n",
                soakCaptures, stored, missed, stored + missed, soakCaptures,
                behind.empty() ? "the queue never held more than one capture" : behind.c_str());
  }
  if (killSoakCaptures > 0) KillSoak(third[2], scratch + "\\killsoak", killSoakCaptures);
  if (g_failures) std::printf("%d FAILURES\n", g_failures);
  return g_failures ? 1 : 0;
}
