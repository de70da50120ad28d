// End-to-end scenarios of scopectl.exe: each command against captures that
// this program stages (or scopesim streams), its output, its files, its
// exit codes and what it leaves on the clipboard.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "generated/buildversion.h"
#include "e2e_util.h"
#include "include/scopeclip.h"
#include "scenario.h"
#include "sim/simlog.h"
#include "tests/fixtures/worked_example.h"

namespace {

UINT g_format = 0;
const char kFormatName[] = "VARNIK Capture Record";

std::string Ctl() { return e2e::Tool("scopectl.exe"); }
std::string Worked() { return std::string(reinterpret_cast<const char*>(fixture::kWorkedExample), 40); }

// scopectl running with stdout and stderr on pipes of their own, in a
// process group of its own (so that Ctrl+C / Ctrl+Break reach it alone).
struct Running {
  e2e::Process p;
  HANDLE out = nullptr, err = nullptr;
  std::string stdoutText, stderrText;

  void Drain() {
    for (auto [pipe, text] : {std::pair{out, &stdoutText}, std::pair{err, &stderrText}}) {
      DWORD available = 0, n = 0;
      char buf[4096];
      while (pipe && PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
             ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0)
        text->append(buf, n);
    }
  }
  // Waits for the end while reading the pipes and handling messages;
  // -1 after the timeout (the process is then ended).
  long Finish(DWORD timeoutMs = 60000) {
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(p.process, 0) == WAIT_TIMEOUT) {
      Drain();
      if (GetTickCount() - start > e2e::Ms(timeoutMs)) {
        e2e::Kill(p);
        return -1;
      }
      e2e::Pause(5);
    }
    Drain();
    DWORD code = 0;
    GetExitCodeProcess(p.process, &code);
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(p.process);
    out = err = nullptr;
    p.process = nullptr;
    return static_cast<long>(code);
  }
};

// Starts scopectl with a command line as Windows holds it (any characters).
Running StartWide(const std::wstring& args, const std::string& exe = Ctl()) {
  Running r;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outWrite = nullptr, errWrite = nullptr;
  CreatePipe(&r.out, &outWrite, &inherit, 1 << 20);
  CreatePipe(&r.err, &errWrite, &inherit, 1 << 16);
  SetHandleInformation(r.out, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(r.err, HANDLE_FLAG_INHERIT, 0);
  std::wstring cmd = L"\"" + e2e::Widen(exe) + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi{};
  const std::wstring dir = e2e::Widen(e2e::g_folders.scratch);
  if (e2e::StartRetryingInternalError([&] {
        return CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE,
                              CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, dir.c_str(), &si, &pi);
      })) {
    r.p = e2e::Adopt(pi, exe);
  } else {
    e2e::Fail(__FILE__, __LINE__, "cannot start " + exe + ": error " + std::to_string(GetLastError()));
  }
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  return r;
}

Running Start(const std::string& args, const std::string& exe = Ctl()) { return StartWide(e2e::Widen(args), exe); }

struct Result {
  long code;
  std::string out, err;
};
Result Run(const std::string& args, const std::string& exe = Ctl()) {
  Running r = Start(args, exe);
  if (r.p.process == nullptr) return {-1, "", ""};
  const long code = r.Finish();
  return {code, r.stdoutText, r.stderrText};
}

std::string Scratch(const std::string& name) { return e2e::g_folders.scratch + "\\" + name; }

// The clipboard's bytes under a format ("" and false when absent).
bool ClipboardBytes(UINT format, std::string* bytes) {
  bytes->clear();
  if (!OpenClipboard(e2e::HelperWindow())) return false;
  HANDLE h = GetClipboardData(format);
  bool ok = false;
  if (h != nullptr) {
    const void* p = GlobalLock(h);
    if (p != nullptr) {
      bytes->assign(static_cast<const char*>(p), GlobalSize(h));
      GlobalUnlock(h);
      ok = true;
    }
  }
  CloseClipboard();
  return ok;
}

std::string ExpectedReport(const std::string& record) {
  return "scopeclip.dll test\nBufLen=" + std::to_string(record.size()) + ". Format=0x" +
         e2e::Hex(g_format) + ". FormatName='" + kFormatName + "'.\n" + fixture::kWorkedExampleBody;
}

// Whether watch (w) has ended; then it makes no more files or lines, and a
// wait for them ends with a failure that gives its exit code and error
// output (a library that is not scopeclip.dll ends it at once, exit code 3).
bool Ended(Running& w, const std::string& waitedFor) {
  if (w.p.process == nullptr) return true;  // it did not start (already reported)
  if (WaitForSingleObject(w.p.process, 0) == WAIT_TIMEOUT) return false;
  w.Drain();
  DWORD code = 0;
  GetExitCodeProcess(w.p.process, &code);
  ADD_FAILURE() << "scopectl ended with exit code " << code << " before " << waitedFor
                << "; stderr: " << w.stderrText;
  return true;
}

// Waits until a file exists (true), watch has ended or the time is up.
bool WaitForFile(const std::string& path, Running& w, DWORD timeoutMs = 20000) {
  const DWORD start = GetTickCount();
  while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Looked at again after the end: watch makes its files before it ends.
    if (WaitForSingleObject(w.p.process, 0) != WAIT_TIMEOUT &&
        GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && Ended(w, "making " + path))
      return false;
    if (GetTickCount() - start > e2e::Ms(timeoutMs)) return false;
    e2e::Pause(5);
  }
  return true;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::strcmp(found.cFileName, ".") && std::strcmp(found.cFileName, ".."))
      names.push_back(found.cFileName);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return names;
}

// True when the folder is gone afterwards.
bool RemoveFolder(const std::string& dir) {
  for (const std::string& f : FilesIn(dir)) DeleteFileA((dir + "\\" + f).c_str());
  RemoveDirectoryA(dir.c_str());
  return GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// watch writes a capture's stdout line last, after its files and its index
// line: from then on the files are whole and nobody holds them (a file
// seen under its name may still be held for a moment by the rename that
// put it there).
// containing: count only the lines that hold that text.
bool WaitForStdoutLines(Running& w, std::size_t lines, DWORD timeoutMs = 20000, const char* containing = nullptr) {
  const DWORD start = GetTickCount();
  for (;;) {
    const bool ended = WaitForSingleObject(w.p.process, 0) != WAIT_TIMEOUT;
    w.Drain();
    std::size_t n = 0;
    for (std::size_t at = 0, end; (end = w.stdoutText.find('\n', at)) != std::string::npos; at = end + 1)
      n += containing == nullptr || w.stdoutText.substr(at, end - at).find(containing) != std::string::npos;
    if (n >= lines) return true;
    if (ended && Ended(w, "its stdout line " + std::to_string(lines))) return false;
    if (GetTickCount() - start > e2e::Ms(timeoutMs)) return false;
    e2e::Pause(5);
  }
}

std::string Bytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

// What scopesim's stream placed: sequence number -> the record's bytes.
std::map<unsigned, std::string> Placed(const e2e::Sim& sim) {
  std::map<unsigned, std::string> placed;
  const std::string log = e2e::ReadFile(sim.log);
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = log.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, std::strlen(simlog::kPlaced), simlog::kPlaced) != 0) continue;
    unsigned seq = 0;
    char hex[4096] = "";
    if (std::sscanf(line.c_str() + std::strlen(simlog::kPlaced), "%u %4095s", &seq, hex) == 2)
      placed[seq] = Bytes(hex);
  }
  return placed;
}

std::string CaptureName(unsigned n, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "capture-%06u.%s", n, ext);
  return name;
}

// watch's closing line on stderr ("scopectl: stored N captures, missed M
// in DIR"): the last line so begun, from its start to its line end ("" when
// there is none). It is written once, at the end; the heartbeat, once a
// minute into a pipe, begins otherwise, and reading the last one keeps a
// reader right whatever comes before it.
std::string ClosingLine(const std::string& err) {
  const std::string head = "scopectl: stored ";
  for (std::size_t at = err.rfind(head); at != std::string::npos; at = at == 0 ? std::string::npos : err.rfind(head, at - 1))
    if (at == 0 || err[at - 1] == '\n') return err.substr(at, err.find_first_of("\r\n", at) - at);
  return "";
}

// The lines of an event log or of --ndjson output, and the value of a
// field in one ("" when absent): a number, or a string without escapes.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
std::string Field(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return "";
  std::size_t from = at + key.size(), to;
  if (line[from] == '"') to = line.find('"', ++from);
  else to = line.find_first_of(",}", from);
  return to == std::string::npos ? "" : line.substr(from, to - from);
}
std::vector<std::string> OfEvent(const std::vector<std::string>& lines, const char* event) {
  std::vector<std::string> found;
  for (const std::string& l : lines)
    if (Field(l, "event") == event) found.push_back(l);
  return found;
}

// --- scenarios

void ShowReportEqualsTheViewer() {
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage capture");
  const Result r = Run("show --keep");
  E2E_EQ(r.code, 0L, "exit code; stderr: " + r.err);
  E2E_EQ(r.out, ExpectedReport(Worked()), "report on stdout");
  E2E_EQ(r.err, std::string(), "nothing on stderr");
  // The viewer on the capture that --keep left: the same text.
  e2e::Process viewer = e2e::Start(e2e::Tool("scopeview.exe"), "", e2e::g_folders.dist);
  const std::string box = e2e::TakeBox("Clip Board Data", viewer.id);
  e2e::WaitExit(viewer);
  E2E_EQ(r.out, box, "scopectl's report is the viewer's box text");
}

void ShowCsvAndJson() {
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage capture");
  Result r = Run("show --as csv --keep");
  E2E_EQ(r.code, 0L, "csv exit code; stderr: " + r.err);
  // Times are index x dT with dT the float 0.1 (0.100000001490116...).
  E2E_EQ(r.out, std::string("index,time_s,value\r\n0,0,0\r\n1,0.10000000149011612,127\r\n"
                            "2,0.20000000298023224,128\r\n3,0.30000000447034836,255\r\n"),
         "csv");
  r = Run("show --as json");
  E2E_EQ(r.code, 0L, "json exit code; stderr: " + r.err);
  E2E_EQ(r.out, "{\"format\":" + std::to_string(g_format) + ",\"format_name\":\"" + kFormatName +
                    "\",\"size\":40,\"Label\":\"WAVE1\",\"AtrLen\":36,\"smpGrid\":-10,\"smpLen\":300,"
                    "\"smpTrig\":-100,\"dT\":0.1,\"Delay\":-0.5,\"Attenuator\":10.0,\"AmpRange\":0.2,"
                    "\"AmpMid\":123.4567,\"DigMode\":5,\"ChanMode\":291,\"samples\":[0,127,128,255]}\n",
         "json: the header the viewer shows");
  E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, "without --keep the clipboard is empty");
  r = Run("show");
  E2E_EQ(r.code, 1L, "no capture: exit code 1");
  E2E_EQ(r.out, std::string(), "no capture: nothing on stdout");
}

void KeepLeavesTheCaptureByteForByte() {
  std::string record(3000, '\0');
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 7 + 3);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  for (const char* args : {"show --as json --keep", "save keep.bin --keep", "plot --svg keep.svg --keep"}) {
    const Result r = Run(args);
    E2E_EQ(r.code, 0L, std::string(args) + ": " + r.err);
    std::string now;
    E2E_CHECK(ClipboardBytes(g_format, &now), std::string(args) + ": capture still there");
    E2E_CHECK(now.size() >= record.size() && now.compare(0, record.size(), record) == 0,
              std::string(args) + ": same bytes");
    E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{1}, std::string(args) + ": one format");
  }
  E2E_EQ(e2e::ReadFile(Scratch("keep.bin")), record, "save --keep stored the record");
}

void SaveStoresTheWholeRecord() {
  std::string record(20000, '\0');
  std::memcpy(&record[0], "BIG", 3);
  for (std::size_t i = 36; i < record.size(); ++i) record[i] = static_cast<char>(i * 13 / 7);
  const std::string dir = e2e::StageFolder("save", {});
  const std::string target = dir + "\\capture.bin";
  // No capture: the target is not touched.
  E2E_CHECK(e2e::ClearClipboard(), "clear");
  { FILE* f = std::fopen(target.c_str(), "wb"); std::fputs("old", f); std::fclose(f); }
  Result r = Run("save \"" + target + "\"");
  E2E_EQ(r.code, 1L, "no capture: exit code");
  E2E_EQ(e2e::ReadFile(target), std::string("old"), "target untouched without a capture");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  r = Run("save \"" + target + "\"");
  E2E_EQ(r.code, 0L, "exit code; stderr: " + r.err);
  E2E_CHECK(e2e::ReadFile(target) == record, "the whole 20000-byte record, replacing the old file");
  E2E_EQ(FilesIn(dir).size(), std::size_t{1}, "no temporary file left");
  E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, "capture taken");
}

void SaveThatFailsPutsTheCaptureBack() {
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage capture");
  const Result r = Run("save \"" + Scratch("no-such-folder\\x.bin") + "\"");
  E2E_EQ(r.code, 4L, "exit code 4");
  E2E_CHECK(r.err.find("back on the clipboard") != std::string::npos, "stderr says where: " + r.err);
  std::string now;
  E2E_CHECK(ClipboardBytes(g_format, &now) && now.compare(0, 40, Worked()) == 0, "capture back");
}

void WatchLogsAStreamAndContinuesNumbering() {
  const std::string dir = Scratch("watch");
  RemoveFolder(dir);
  // A capture of our own first: once its file is there, scopectl listens.
  // --as json adds .json files to the .bin that is always written.
  Running w = Start("watch \"" + dir + "\" --count 51 --as json");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage first capture");
  E2E_CHECK(WaitForFile(dir + "\\" + CaptureName(1, "json"), w), "first capture stored");
  // Up to 20 captures a second (slower in proportion on a slow machine, the
  // emulated guest), each placed once the last was taken: a busy machine
  // slows the stream down instead of making scopesim overwrite a capture
  // that watch had no time to take. How fast watch can go is a benchmark.
  e2e::Sim sim = e2e::StartSim("--copy-every " + std::to_string(e2e::Ms(50)) +
                               " --copy-count 50 --copy-when-taken");
  const long code = w.Finish(90000);
  e2e::StopSim(sim);
  E2E_EQ(code, 0L, "watch exit code; stderr: " + w.stderrText);
  const auto placed = Placed(sim);
  E2E_EQ(placed.size(), std::size_t{50}, "scopesim placed 50 captures");
  const auto index = e2e::ReadLines(dir + "\\index.csv");
  E2E_EQ(index.size(), std::size_t{52}, "index: header and 51 lines");
  E2E_EQ(FilesIn(dir).size(), std::size_t{51 * 2 + 2}, "51 captures as .bin and .json, the index and the log");
  E2E_EQ(e2e::ReadFile(dir + "\\" + CaptureName(1, "bin")), Worked(), "first capture");
  for (unsigned n = 1; n <= 50; ++n) {
    const std::string file = e2e::ReadFile(dir + "\\" + CaptureName(n + 1, "bin"));
    const auto it = placed.find(n);
    E2E_CHECK(it != placed.end() && file == it->second,
              "capture-" + std::to_string(n + 1) + " is stream capture " + std::to_string(n));
    if (index.size() > n + 1) {
      E2E_EQ(index[n + 1].substr(0, index[n + 1].find(',')), std::to_string(n + 1), "index order");
    }
  }
  std::size_t lines = 0;
  for (char c : w.stdoutText) lines += c == '\n';
  E2E_EQ(lines, std::size_t{51}, "one stdout line a capture");
  // A second watch in the same folder goes on from 52.
  w = Start("watch \"" + dir + "\" --count 2");
  for (unsigned n : {52u, 53u}) {
    std::string record = Worked();
    record[0] = static_cast<char>('0' + n % 10);
    E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage");
    E2E_CHECK(WaitForFile(dir + "\\" + CaptureName(n, "bin"), w), "numbering goes on: " + CaptureName(n, "bin"));
    E2E_CHECK(WaitForStdoutLines(w, n - 51), "logged: " + CaptureName(n, "bin"));
    E2E_EQ(e2e::ReadFile(dir + "\\" + CaptureName(n, "bin")), record, "content of " + CaptureName(n, "bin"));
  }
  E2E_EQ(w.Finish(), 0L, "second watch exit code; stderr: " + w.stderrText);
  E2E_EQ(e2e::ReadLines(dir + "\\index.csv").size(), std::size_t{54}, "index appended to");
}

// Console control events reach only processes that share a console with
// the sender. selftest.cmd gives the kit one; a kit started without any
// makes one, keeping its own standard handles. Under Wine a kit started
// from a pipe has a console that cannot pass such events on: it takes a
// new one. Wine's FreeConsole closes the handles in the standard slots
// that its AllocConsole once put there, whatever the slots hold by then:
// after an earlier call they hold the kit's own output again, which would
// be closed, its number soon reused by the new console's handles, and
// everything the kit prints after lost. The slots are empty while the
// console changes. The kit's handles must come out of it as they went in.
void EnsureConsole() {
  const DWORD slots[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  const char* const names[] = {"input", "output", "error"};
  HANDLE kept[3];
  DWORD types[3];
  for (int i = 0; i < 3; ++i) {
    kept[i] = GetStdHandle(slots[i]);
    types[i] = GetFileType(kept[i]);
  }
  bool changed = AllocConsole() != 0;
  if (!changed && e2e::IsWine()) {
    for (DWORD slot : slots) SetStdHandle(slot, nullptr);
    FreeConsole();
    changed = AllocConsole() != 0;
  }
  for (int i = 0; i < 3; ++i) SetStdHandle(slots[i], kept[i]);
  for (int i = 0; i < 3; ++i)
    E2E_CHECK(GetFileType(kept[i]) == types[i],
              std::string("the kit's standard ") + names[i] + " is what it was before the console " +
                  (changed ? "changed" : "was kept"));
}

void InterruptEndsWatchCleanly() {
  EnsureConsole();
  struct Case {
    const char* name;
    DWORD event;
  };
  for (const Case& c : {Case{"Ctrl+Break", CTRL_BREAK_EVENT}, Case{"Ctrl+C", CTRL_C_EVENT}}) {
    const std::string dir = Scratch(std::string("interrupt-") + (c.event ? "break" : "c"));
    RemoveFolder(dir);
    Running w = Start("watch \"" + dir + "\"");
    E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage first capture");
    E2E_CHECK(WaitForFile(dir + "\\" + CaptureName(1, "bin"), w), "listening");
    e2e::Sim sim = e2e::StartSim("--copy-every " + std::to_string(e2e::Ms(50)) +
                                 " --copy-count 400 --copy-when-taken");
    E2E_CHECK(WaitForFile(dir + "\\" + CaptureName(6, "bin"), w), "stream being stored");
    if (e2e::IsWine() && c.event == CTRL_BREAK_EVENT) {
      // Wine sends Ctrl+C to a process group but not Ctrl+Break: Wine 8
      // refuses it (ERROR_INVALID_HANDLE), Wine 10 says it was sent and
      // delivers nothing. Windows delivers both, and is held to it.
      w.Finish(1);
      e2e::StopSim(sim);
      continue;
    }
    const bool sent = GenerateConsoleCtrlEvent(c.event, w.p.id);
    E2E_CHECK(sent, std::string(c.name) + " sent: error " + std::to_string(GetLastError()));
    const long code = w.Finish(30000);
    e2e::StopSim(sim);
    E2E_EQ(code, 0L, std::string(c.name) + " ends watch with 0; stderr: " + w.stderrText);
    E2E_CHECK(!ClosingLine(w.stderrText).empty(), "says how many: " + w.stderrText);
    const auto placed = Placed(sim);
    const auto files = FilesIn(dir);
    const auto index = e2e::ReadLines(dir + "\\index.csv");
    E2E_EQ(index.size() + 1, files.size(), "one index line a file (plus the header; and the log)");
    for (const std::string& f : files) {
      if (f == "index.csv" || f == "events.ndjson") continue;
      const std::string bytes = e2e::ReadFile(dir + "\\" + f);
      bool known = bytes == Worked();
      for (const auto& [seq, record] : placed) known |= bytes == record;
      E2E_CHECK(known, f + " is whole, a capture that was placed");
    }
    const auto end = OfEvent(Lines(e2e::ReadFile(dir + "\\events.ndjson")), "end");
    E2E_CHECK(end.size() == 1 && Field(end[0], "reason") == "interrupted", "the log ends: interrupted");
  }
  // Before anything was done: exit code 5.
  E2E_CHECK(e2e::ClearClipboard(), "clear");
  Running w = Start("show --wait 60");
  // scopectl catches the events before it loads its library.
  const DWORD start = GetTickCount();
  while (!e2e::HasModule(w.p.process, "scopeclip.dll") && GetTickCount() - start < e2e::Ms(20000) &&
         !Ended(w, "loading its library"))
    e2e::Pause(5);
  e2e::Pause(e2e::Ms(300));
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, w.p.id);
  E2E_EQ(w.Finish(30000), 5L, "interrupted while waiting: exit code 5");
}

void WatchIntoAFolderThatDisappears() {
  const std::string dir = Scratch("vanishing");
  RemoveFolder(dir);
  Running w = Start("watch \"" + dir + "\"");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage first capture");
  E2E_CHECK(WaitForFile(dir + "\\" + CaptureName(1, "bin"), w), "first stored");
  // Its index line comes after the file: removed before it, the folder
  // would be made again by that line.
  E2E_CHECK(WaitForStdoutLines(w, 1), "first logged");
  E2E_CHECK(RemoveFolder(dir), "the folder removed");
  std::string second = Worked();
  second[0] = 'Z';
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, second}}), "stage second capture");
  E2E_EQ(w.Finish(30000), 4L, "exit code 4; stderr: " + w.stderrText);
  E2E_CHECK(w.stderrText.find("back on the clipboard") != std::string::npos, "says where: " + w.stderrText);
  std::string now;
  E2E_CHECK(ClipboardBytes(g_format, &now) && now.compare(0, 40, second) == 0, "second capture back");
}

// Waits until stderr holds `text` (true), watch has ended or the time is up.
bool WaitForStderr(Running& w, const std::string& text, DWORD timeoutMs = 20000) {
  const DWORD start = GetTickCount();
  for (;;) {
    const bool ended = WaitForSingleObject(w.p.process, 0) != WAIT_TIMEOUT;
    w.Drain();
    if (w.stderrText.find(text) != std::string::npos) return true;
    if (ended && Ended(w, "\"" + text + "\" on stderr")) return false;
    if (GetTickCount() - start > e2e::Ms(timeoutMs)) return false;
    e2e::Pause(5);
  }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  E2E_CHECK(h != INVALID_HANDLE_VALUE && WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr),
            "write " + path);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

std::string Numbered(unsigned n) {
  std::string record = Worked();
  record[0] = static_cast<char>('A' + n % 26);
  return record;
}

// scopesim places captures faster than watch may take them, with every
// form asked for: every capture stored is one that was placed, whole, in
// every form, and stored + missed in the closing line is what was placed.
void WatchCountsWhatItMisses() {
  EnsureConsole();
  const std::string dir = Scratch("fast");
  RemoveFolder(dir);
  Running w = Start("watch \"" + dir + "\" --as bin,csv,json,svg");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage first capture");
  E2E_CHECK(WaitForStdoutLines(w, 1), "listening");
  const unsigned kPlaced = 150;
  e2e::Sim sim = e2e::StartSim("--copy-every 2 --copy-count " + std::to_string(kPlaced));
  bool ended = false;  // watch ended early (reported once)
  const auto running = [&](const char* waitedFor) { return !(ended = ended || Ended(w, waitedFor)); };
  DWORD start = GetTickCount();
  while (Placed(sim).size() < kPlaced && GetTickCount() - start < e2e::Ms(60000) && running("the stream's end"))
    e2e::Pause(50);
  // The last one taken: watch empties the clipboard when it takes.
  start = GetTickCount();
  while (IsClipboardFormatAvailable(g_format) && GetTickCount() - start < e2e::Ms(60000) &&
         running("taking the stream's last capture"))
    e2e::Pause(20);
  // Then one more capture of the kit's, waited for until it is stored:
  // watch drains the clipboard's notifications before each take, so every
  // placement of the stream has been seen and counted by then, however
  // late its notification came.
  std::string last = Worked();
  std::memcpy(&last[0], "LAST", 4);  // its label
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, last}}), "stage the last capture");
  E2E_CHECK(!ended && WaitForStdoutLines(w, 1, 60000, "LAST"), "the last capture stored");
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, w.p.id);
  const long code = w.Finish(60000);
  e2e::StopSim(sim);
  E2E_EQ(code, 0L, "exit code; stderr: " + w.stderrText);
  const auto placed = Placed(sim);
  E2E_EQ(placed.size(), std::size_t{kPlaced}, "scopesim placed them all");
  unsigned stored = 0, missed = 0;
  const std::string closing = ClosingLine(w.stderrText);
  E2E_CHECK(std::sscanf(closing.c_str(), "scopectl: stored %u captures, missed %u in", &stored, &missed) == 2,
            "closing line: " + w.stderrText);
  // Never too low; equal where every change was a placement or a take
  // that the clipboard notified once. The first and the last capture
  // stored are the kit's.
  E2E_CHECK(stored >= 2 && stored - 2 + missed >= kPlaced,
            "stored + missed covers what was placed; stderr: " + w.stderrText);
  const auto index = e2e::ReadLines(dir + "\\index.csv");
  E2E_EQ(index.size(), std::size_t{stored + 1}, "an index line a capture");
  E2E_EQ(e2e::ReadFile(dir + "\\" + CaptureName(stored, "bin")), last, "the kit's capture stored last");
  std::map<std::string, unsigned> seen;
  // Each stored capture's number in scopesim's stream: the kit's first
  // capture stands before the stream, its last after it.
  std::vector<unsigned> streamOf(stored + 1, 0);
  streamOf[1] = 0, streamOf[stored] = kPlaced + 1;
  for (unsigned n = 2; n < stored; ++n) {
    const std::string bytes = e2e::ReadFile(dir + "\\" + CaptureName(n, "bin"));
    bool known = false;
    for (const auto& [seq, record] : placed)
      if (bytes == record) known = true, streamOf[n] = seq;
    E2E_CHECK(known && ++seen[bytes] == 1, CaptureName(n, "bin") + " is a placed capture, stored once");
    for (const char* ext : {"csv", "json", "svg"}) {
      const std::string form = dir + "\\" + CaptureName(n, ext);
      E2E_CHECK(GetFileAttributesA(form.c_str()) != INVALID_FILE_ATTRIBUTES, "made: " + form);
    }
  }
  E2E_EQ(FilesIn(dir).size(), std::size_t{stored * 4 + 2}, "no other files than the index and the log");
  // Where each miss happened: the captures lost between two stored ones,
  // from the stream, against the `missed` events. A miss is said within
  // two stored captures of its gap, either way (Wine 10 said one a capture
  // early, and some late; the clipboard's number places it in its gap where it moves
  // further for a placement than for a take, as under Wine 8; the native
  // tests hold the accounting to that). Where the total is not exact
  // (another program changed the clipboard meanwhile), only the latter.
  std::vector<unsigned> lostUpTo(stored + 1, 0), saidUpTo(stored + 1, 0);  // lost / said before captures 1..n
  for (const std::string& e : OfEvent(Lines(e2e::ReadFile(dir + "\\events.ndjson")), "missed")) {
    const unsigned after = std::strtoul(Field(e, "after_sequence").c_str(), nullptr, 10);
    const unsigned before = std::strtoul(Field(e, "before_sequence").c_str(), nullptr, 10);
    E2E_CHECK(before == after + 1 && before <= stored, "a miss between two stored captures in a row: " + e);
    if (before <= stored) saidUpTo[before] += std::strtoul(Field(e, "count").c_str(), nullptr, 10);
  }
  for (unsigned n = 2; n <= stored; ++n) {
    lostUpTo[n] = lostUpTo[n - 1] + (streamOf[n] > streamOf[n - 1] + 1 ? streamOf[n] - streamOf[n - 1] - 1 : 0);
    saidUpTo[n] += saidUpTo[n - 1];
  }
  const bool exact = stored - 2 + missed == kPlaced;
  for (unsigned n = 2; n <= stored; ++n) {
    const std::string at = " up to " + CaptureName(n, "bin") + ": lost " + std::to_string(lostUpTo[n]) + ", said " +
                           std::to_string(saidUpTo[n]);
    const unsigned later = n + 2 <= stored ? n + 2 : stored;
    if (exact) {
      E2E_CHECK(saidUpTo[n] <= lostUpTo[later], "no miss said two captures before its gap:" + at);
    }
    E2E_CHECK(saidUpTo[later] >= lostUpTo[n], "each miss said by the second capture after its gap:" + at);
  }
}

// A program holding index.csv without sharing does not end the run: the
// lines wait and are appended in order once it lets go.
void WatchWaitsForAReaderOfTheIndex() {
  const std::string dir = Scratch("reader");
  RemoveFolder(dir);
  Running w = Start("watch \"" + dir + "\" --count 4");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(1)}}), "stage 1");
  E2E_CHECK(WaitForStdoutLines(w, 1), "first logged");
  const std::string index = dir + "\\index.csv", events = dir + "\\events.ndjson";
  // Both the index and the event log held without sharing, as a
  // spreadsheet or an editor holds a file it shows.
  HANDLE reader = CreateFileA(index.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  E2E_CHECK(reader != INVALID_HANDLE_VALUE, "index held");
  HANDLE follower = CreateFileA(events.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  E2E_CHECK(follower != INVALID_HANDLE_VALUE, "event log held");
  for (unsigned n : {2u, 3u}) {
    E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(n)}}), "stage");
    E2E_CHECK(WaitForStdoutLines(w, n), "stored while the index is held: " + std::to_string(n));
  }
  E2E_CHECK(WaitForStderr(w, "index.journal"), "says that the lines wait");
  E2E_CHECK(WaitForStderr(w, "event lines wait"), "says that the event lines wait");
  CloseHandle(reader);
  CloseHandle(follower);
  E2E_CHECK(WaitForStderr(w, "index.csv is free again"), "says that the wait ended");
  E2E_CHECK(WaitForStderr(w, "events.ndjson is free again"), "says that the log's wait ended");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(4)}}), "stage 4");
  E2E_EQ(w.Finish(30000), 0L, "exit code; stderr: " + w.stderrText);
  const auto lines = e2e::ReadLines(index);
  E2E_EQ(lines.size(), std::size_t{5}, "header and four lines");
  for (unsigned n = 1; n < lines.size(); ++n)
    E2E_EQ(lines[n].substr(0, lines[n].find(',')), std::to_string(n), "in order");
  E2E_CHECK(GetFileAttributesA((dir + "\\index.journal").c_str()) == INVALID_FILE_ATTRIBUTES,
            "journal removed");
  std::size_t warnings = 0;
  for (std::size_t at = 0; (at = w.stderrText.find("index.journal", at)) != std::string::npos; ++at) ++warnings;
  E2E_EQ(warnings, std::size_t{1}, "one warning when the wait starts: " + w.stderrText);
  const auto captured = OfEvent(Lines(e2e::ReadFile(events)), "capture");
  E2E_EQ(captured.size(), std::size_t{4}, "every capture event in the log");
  for (std::size_t i = 0; i < captured.size(); ++i)
    E2E_EQ(Field(captured[i], "sequence"), std::to_string(i + 1), "capture events in order");

  // A watch that starts while a reader holds the index runs all the same.
  reader = CreateFileA(index.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  E2E_CHECK(reader != INVALID_HANDLE_VALUE, "index held again");
  w = Start("watch \"" + dir + "\" --count 2");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(5)}}), "stage 5");
  E2E_CHECK(WaitForStdoutLines(w, 1), "stored although the index was held at the start");
  CloseHandle(reader);
  E2E_CHECK(WaitForStderr(w, "index.csv is free again"), "its line appended once the index was free");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(6)}}), "stage 6");
  E2E_EQ(w.Finish(30000), 0L, "held at the start: exit code; stderr: " + w.stderrText);
  const auto all = e2e::ReadLines(index);
  std::string shown;
  for (const std::string& line : all) shown += "\n  " + line.substr(0, 40);
  E2E_EQ(all.size(), std::size_t{7}, "header and six lines:" + shown + "\nstderr: " + w.stderrText);
  for (unsigned n = 1; n < all.size(); ++n)
    E2E_EQ(all[n].substr(0, all[n].find(',')), std::to_string(n), "in order");
}

// A second watch in the same logon refuses, naming the first.
void TwoWatchesRefuse() {
  const std::string first = Scratch("first");
  RemoveFolder(first);
  Running w = Start("watch \"" + first + "\"");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage");
  E2E_CHECK(WaitForStdoutLines(w, 1), "first watch running");
  const Result r = Run("watch \"" + Scratch("second") + "\" --count 1");
  E2E_EQ(r.code, 2L, "second refuses with 2: " + r.err);
  E2E_CHECK(r.err.find(first) != std::string::npos && r.err.find(std::to_string(w.p.id)) != std::string::npos,
            "names the first's folder and process: " + r.err);
  E2E_CHECK(GetFileAttributesA(Scratch("second").c_str()) == INVALID_FILE_ATTRIBUTES, "made nothing");
  w.Finish(1);  // a hard kill
}

// What a hard kill or an editor left: an index without its last line
// break, a capture without its line, temporary files of a process that is
// gone (and one of a live process, which stays); an index of another
// table is refused.
void WatchPutsTheFolderInOrder() {
  const std::string dir = Scratch("order");
  RemoveFolder(dir);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(1)}}), "stage");
  E2E_EQ(Run("watch \"" + dir + "\" --count 1").code, 0L, "first capture");
  const std::string index = dir + "\\index.csv";
  std::string text = e2e::ReadFile(index);
  E2E_CHECK(text.size() > 2, "index written");
  WriteBytes(index, text.substr(0, text.size() - 2));  // the last line break dropped
  WriteBytes(dir + "\\" + CaptureName(2, "bin"), Numbered(2));  // stored, never indexed
  Running gone = Start("--version");
  const DWORD goneId = gone.p.id;
  gone.Finish();
  const std::string deadTmp = dir + "\\~" + CaptureName(3, "bin") + "." + std::to_string(goneId) + "-1.tmp";
  const std::string liveTmp =
      dir + "\\~" + CaptureName(3, "bin") + "." + std::to_string(GetCurrentProcessId()) + "-1.tmp";
  WriteBytes(deadTmp, "half");
  WriteBytes(liveTmp, "half");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(3)}}), "stage");
  const Result r = Run("watch \"" + dir + "\" --count 1 --as csv");
  E2E_EQ(r.code, 0L, "exit code; stderr: " + r.err);
  const auto lines = e2e::ReadLines(index);
  E2E_EQ(lines.size(), std::size_t{4}, "header and three lines: " + e2e::ReadFile(index));
  for (unsigned n = 1; n < lines.size() && n <= 3; ++n)
    E2E_EQ(lines[n].substr(0, lines[n].find(',')), std::to_string(n), "line " + std::to_string(n));
  if (lines.size() == 4) {
    E2E_CHECK(lines[1].size() < lines[3].size() + 8, "no glued line");
    E2E_CHECK(lines[2].find("," + std::to_string(Numbered(2).size()) + ",,,") != std::string::npos,
              "recovered line without format: " + lines[2]);
  }
  E2E_CHECK(GetFileAttributesA((dir + "\\" + CaptureName(2, "csv")).c_str()) != INVALID_FILE_ATTRIBUTES,
            "the recovered capture's forms made");
  E2E_CHECK(GetFileAttributesA(deadTmp.c_str()) == INVALID_FILE_ATTRIBUTES, "a gone process's leftover removed");
  E2E_CHECK(GetFileAttributesA(liveTmp.c_str()) != INVALID_FILE_ATTRIBUTES, "a live process's file kept");
  DeleteFileA(liveTmp.c_str());
  // Another table's index: refused, nothing taken.
  const std::string foreign = Scratch("foreign");
  RemoveFolder(foreign);
  CreateDirectoryA(foreign.c_str(), nullptr);
  WriteBytes(foreign + "\\index.csv", "date;value\r\n1;2\r\n");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage");
  const Result f = Run("watch \"" + foreign + "\" --count 1");
  E2E_EQ(f.code, 4L, "another table refused: " + f.err);
  E2E_CHECK(f.err.find("header") != std::string::npos, "says why: " + f.err);
  std::string now;
  E2E_CHECK(ClipboardBytes(g_format, &now), "capture not taken");
}

void PlotIsAWellFormedSvg() {
  std::string record(36 + 700, '\0');
  std::memcpy(&record[0], "PLOT<&", 6);
  const float dT = 2e-6f;
  std::memcpy(&record[12], &dT, 4);
  record[10] = 1;  // smpTrig 256
  for (std::size_t i = 36; i < record.size(); ++i) record[i] = static_cast<char>(i % 256);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  const Result r = Run("plot --svg plot.svg");
  E2E_EQ(r.code, 0L, "exit code; stderr: " + r.err);
  const std::string svg = e2e::ReadFile(Scratch("plot.svg"));
  E2E_CHECK(svg.compare(0, 5, "<?xml") == 0 && svg.find("</svg>\n") == svg.size() - 7, "document");
  E2E_CHECK(svg.find("PLOT&lt;&amp;") != std::string::npos, "label escaped");
  E2E_CHECK(svg.find("trigger (smpTrig=256)") != std::string::npos, "trigger marked");
  const std::size_t points = svg.find("points=\"");
  const std::size_t end = svg.find('"', points + 8);
  std::size_t count = points == std::string::npos ? 0 : 1;
  for (std::size_t i = points + 8; count && i < end; ++i) count += svg[i] == ' ';
  E2E_EQ(count, std::size_t{700}, "one point a sample");
  // From a file, on stdout.
  FILE* f = std::fopen(Scratch("plot.bin").c_str(), "wb");
  std::fwrite(record.data(), 1, record.size(), f);
  std::fclose(f);
  const Result fromFile = Run("plot plot.bin --svg -");
  E2E_EQ(fromFile.code, 0L, "from a file");
  E2E_EQ(fromFile.out.find("points=\""), points, "the same picture");
}

// A square wave: 70 samples at 0, 30 at 200, repeated; dT 10 us (the
// float nearest 1e-5), so 1000 samples hold 10 periods of 1 ms.
std::string SquareRecord(std::size_t samples, int spikeAt = -1) {
  std::string record(36 + samples, '\0');
  std::memcpy(&record[0], "SQ", 2);
  const float dT = 1e-5f;
  std::memcpy(&record[12], &dT, 4);
  for (std::size_t i = 0; i < samples; ++i) record[36 + i] = static_cast<char>(i % 100 < 70 ? 0 : 200);
  if (spikeAt >= 0) record[36 + spikeAt] = static_cast<char>(255);
  return record;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void MeasureFromAFileAndTheClipboard() {
  const std::string record = SquareRecord(1000);
  WriteFile(Scratch("square.bin"), record);
  Result r = Run("measure square.bin --as json");
  E2E_EQ(r.code, 0L, "exit code; stderr: " + r.err);
  E2E_CHECK(r.out.rfind("{\"samples\":1000,\"min\":0,\"max\":200,\"pp\":200,\"mean\":60,", 0) == 0, "levels: " + r.out);
  E2E_CHECK(r.out.find("\"duty\":0.3,") != std::string::npos, "duty: " + r.out);
  // 100 x the float 1e-5 (9.99999974737875e-06).
  E2E_CHECK(r.out.find("\"period_s\":0.0009999999") != std::string::npos, "period: " + r.out);
  // From the clipboard, with the same rules as show: taken off without --keep.
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
  r = Run("measure --as csv");
  E2E_EQ(r.code, 0L, "from the clipboard; stderr: " + r.err);
  E2E_CHECK(r.out.rfind("samples,min,max,pp,mean,rms,ac_rms,frequency_hz,period_s,duty,rise_s,fall_s\r\n"
                        "1000,0,200,200,60,", 0) == 0, "csv: " + r.out);
  E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, "the capture was taken");
  r = Run("measure");
  E2E_EQ(r.code, 1L, "no capture: exit code 1");
  // A record shorter than its header: what it lacks is said, not passed
  // off as zeros the application wrote.
  WriteFile(Scratch("short.bin"), SquareRecord(1000).substr(0, 20));
  r = Run("measure short.bin");
  E2E_EQ(r.code, 0L, "a short record is measured; stderr: " + r.err);
  E2E_CHECK(r.err.find("holds 20 bytes, fewer than the 36 of its header") != std::string::npos, "said: " + r.err);
}

void MeasureLimitsGiveAVerdict() {
  WriteFile(Scratch("square.bin"), SquareRecord(1000));
  Result r = Run("measure square.bin --limits pp=150:,duty=0.25:0.35,frequency_hz=990:1010");
  E2E_EQ(r.code, 0L, "limits met; stderr: " + r.err);
  E2E_CHECK(r.out.find("verdict       pass") != std::string::npos, "verdict in the text: " + r.out);
  r = Run("measure square.bin --as json --limits pp=250:,mean=0:100,frequency_hz=:500");
  E2E_EQ(r.code, 6L, "limits not met");
  E2E_CHECK(r.out.find("\"verdict\":\"fail\",\"failing\":[\"pp\",\"frequency_hz\"]}") != std::string::npos,
            "verdict in the JSON: " + r.out);
  E2E_CHECK(r.err.find("pp = 200 outside 250:") != std::string::npos, "stderr names pp: " + r.err);
  E2E_CHECK(r.err.find("frequency_hz = ") != std::string::npos, "stderr names frequency_hz: " + r.err);
  // A constant capture has no frequency: not defined fails.
  std::string flat(36 + 100, '\x05');
  std::memset(&flat[0], 0, 36);
  WriteFile(Scratch("flat.bin"), flat);
  // An empty FILE name is a usage error; an empty file holds no capture.
  WriteFile(Scratch("empty.bin"), "");
  E2E_EQ(Run("measure \"\"").code, 2L, "measure '': usage");
  r = Run("measure empty.bin");
  E2E_EQ(r.code, 1L, "an empty file: no capture; stderr: " + r.err);
  E2E_CHECK(r.err.find("holds no capture record") != std::string::npos, "says why: " + r.err);
  r = Run("measure flat.bin --limits frequency_hz=1:");
  E2E_EQ(r.code, 6L, "not defined fails");
  E2E_CHECK(r.out.find("frequency_hz  not defined") != std::string::npos, r.out);
  // A wrong SPEC is a usage error before the capture is taken.
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage capture");
  for (const char* spec : {"bogus=1:2", "pp=a:", "pp"}) {
    r = Run(std::string("measure --limits ") + spec);
    E2E_EQ(r.code, 2L, std::string("usage: ") + spec);
  }
  std::string now;
  E2E_CHECK(ClipboardBytes(g_format, &now) && now.compare(0, 40, Worked()) == 0, "capture left on the clipboard");
}

void PlotOfAMillionSamplesIsSmall() {
  WriteFile(Scratch("million.bin"), SquareRecord(1000000, 777777));
  const Result r = Run("plot million.bin --svg million.svg --from-trigger");
  E2E_EQ(r.code, 0L, "exit code; stderr: " + r.err);
  const std::string svg = e2e::ReadFile(Scratch("million.svg"));
  E2E_CHECK(svg.size() < 200000, "small: " + std::to_string(svg.size()) + " bytes");
  E2E_CHECK(svg.find("</svg>\n") == svg.size() - 7, "whole document");
  E2E_CHECK(svg.find(",50.00") != std::string::npos, "the 1-sample spike to 255 is drawn");
  E2E_CHECK(svg.find("Capture 'SQ', ") != std::string::npos, "label and time in the title");
}

void OverlayOfAFewCaptures() {
  std::vector<std::pair<std::string, std::string>> none;
  const std::string dir = e2e::StageFolder("overlay", none);
  for (int k = 0; k < 3; ++k) WriteFile(dir + "\\capture-00000" + std::to_string(k + 1) + ".bin", SquareRecord(5000, k == 1 ? 1234 : -1));
  Result r = Run("plot \"" + dir + "\" --svg overlay.svg --limits max=:200");
  E2E_EQ(r.code, 0L, "exit code; stderr: " + r.err);
  const std::string svg = e2e::ReadFile(Scratch("overlay.svg"));
  std::size_t traces = 0;
  for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++traces;
  E2E_EQ(traces, std::size_t{3}, "one trace a capture");
  E2E_CHECK(svg.find("1 of 3 outside the limits") != std::string::npos, "the outlier counted");
  E2E_CHECK(svg.find("first 'SQ' (capture-000001.bin), last 'SQ' (capture-000003.bin)") != std::string::npos,
            "caption names the files");
  r = Run("plot \"" + dir + "\\capture-000001.bin\" \"" + dir + "\\capture-000002.bin\" --svg two.svg");
  E2E_EQ(r.code, 0L, "two files; stderr: " + r.err);
  E2E_CHECK(e2e::ReadFile(Scratch("two.svg")).find(">2 captures overlaid") != std::string::npos, "two traces");
  // Many captures: one grid of hit counts, not a trace each; the outlier
  // still in red, the picture no larger for more captures.
  const std::string many = e2e::StageFolder("overlay-many", none);
  for (int k = 0; k < 60; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "\\capture-%06d.bin", k + 1);
    WriteFile(many + name, SquareRecord(5000, k == 37 ? 2345 : -1));
  }
  r = Run("plot \"" + many + "\" --svg many.svg --limits max=:200");
  E2E_EQ(r.code, 0L, "many: exit code; stderr: " + r.err);
  const std::string grid = e2e::ReadFile(Scratch("many.svg"));
  E2E_CHECK(grid.find(">60 captures overlaid") != std::string::npos, "all counted");
  E2E_CHECK(grid.find("class=\"hits\"") != std::string::npos, "a grid of hits");
  traces = 0;
  for (std::size_t at = grid.find("<polyline"); at != std::string::npos; at = grid.find("<polyline", at + 1)) ++traces;
  E2E_EQ(traces, std::size_t{1}, "only the outlier as a trace of its own");
  E2E_CHECK(grid.find("1 of 60 outside the limits") != std::string::npos, "the outlier counted");
  E2E_CHECK(grid.size() < 200000, "small: " + std::to_string(grid.size()) + " bytes");
  // The picture never takes the place of what it draws: a capture given,
  // or a file of the folder given (its index, another capture).
  WriteFile(dir + "\\index.csv", "sequence\r\n");
  const std::string first = dir + "\\capture-000001.bin";
  for (const std::string& args : {"\"" + first + "\" --svg \"" + first + "\"",
                                  "\"" + dir + "\" --svg \"" + dir + "\\index.csv\"",
                                  "\"" + dir + "\" --svg \"" + dir + "\\capture-000009.bin\""}) {
    r = Run("plot " + args);
    E2E_EQ(r.code, 2L, "plot " + args + ": refused; stderr: " + r.err);
  }
  E2E_CHECK(e2e::ReadFile(first) == SquareRecord(5000) && e2e::ReadFile(dir + "\\index.csv") == "sequence\r\n",
            "the files plot read are as they were");
}

void ExitCodesForUsageAndLibrary() {
  // A usage error names the word it refused.
  struct Case {
    const char* args;
    long code;
    const char* named;
  };
  for (const Case& c : {Case{"", 2, "no command"}, Case{"bogus", 2, "'bogus'"}, Case{"show --as xml", 2, "'xml'"},
                        Case{"save", 2, "needs one FILE"}, Case{"save a b", 2, "'b'"},
                        Case{"show a b", 2, "'b'"}, Case{"show f.bin --keep", 2, "'f.bin'"},
                        Case{"watch", 2, "needs one DIR"}, Case{"watch d --count 0", 2, "'0'"},
                        Case{"watch d --as bin,pdf", 2, "'pdf'"}, Case{"plot", 2, "--svg"},
                        Case{"show --wait x", 2, "'x'"}, Case{"show --keep=yes", 2, "'yes'"},
                        Case{"--help", 0, ""}}) {
    const Result r = Run(c.args);
    E2E_EQ(r.code, c.code, std::string("scopectl ") + c.args + ": " + r.err);
    E2E_CHECK(r.err.find(c.named) != std::string::npos, std::string("scopectl ") + c.args + " names " + c.named + ": " + r.err);
  }
  EXPECT_NE(Run("--help").out.find("Exit codes:"), std::string::npos) << "help lists exit codes";
  // Without scopeclip.dll, and with one that lacks the exports.
  const std::string alone = e2e::StageFolder("ctl-alone", {{Ctl(), "scopectl.exe"}});
  const std::string foreign = e2e::StageFolder(
      "ctl-foreign", {{Ctl(), "scopectl.exe"}, {e2e::g_folders.fixtures + "\\noexports.dll", "scopeclip.dll"}});
  for (const std::string& folder : {alone, foreign}) {
    const Result r = Run("show", folder + "\\scopectl.exe");
    E2E_EQ(r.code, 3L, "library unusable in " + folder);
    E2E_CHECK(r.err.find("scopeclip.dll") != std::string::npos, "named: " + r.err);
  }
}

void WaitForACapture() {
  E2E_CHECK(e2e::ClearClipboard(), "clear");
  DWORD start = GetTickCount();
  Result r = Run("show --wait 0.5");
  E2E_EQ(r.code, 1L, "nothing within the wait");
  E2E_CHECK(GetTickCount() - start >= 500, "waited the half second");
  Running w = Start("show --as json --wait 60");
  e2e::Pause(e2e::Ms(1000));
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage");
  E2E_EQ(w.Finish(30000), 0L, "a capture placed during the wait is taken");
  E2E_CHECK(w.stdoutText.find("\"Label\":\"WAVE1\"") != std::string::npos, "its JSON");
}

// Another program holds the clipboard open with a capture on it: a take
// finds nothing, and letting go of the clipboard without changing it sends
// no notification. save --wait and watch must still get the capture once
// the clipboard is free.
void CaptureHeldByAnotherProgramIsTakenAfterwards() {
  const std::string dir = e2e::StageFolder("held", {});
  struct Case {
    const char* name;
    std::string args;
    std::string file;
  };
  for (const Case& c : {Case{"save", "save \"" + dir + "\\saved.bin\" --wait 30", dir + "\\saved.bin"},
                        Case{"watch", "watch \"" + dir + "\\watch\" --count 1",
                             dir + "\\watch\\" + CaptureName(1, "bin")}}) {
    std::string record = Worked();
    record[0] = c.name[0];
    E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), std::string(c.name) + ": stage capture");
    const bool holding = OpenClipboard(e2e::HelperWindow());
    E2E_CHECK(holding, std::string(c.name) + ": hold the clipboard");
    Running r = Start(c.args);
    // Held while scopectl makes its first attempts and settles in its wait.
    const DWORD start = GetTickCount();
    while (!e2e::HasModule(r.p.process, "scopeclip.dll") && WaitForSingleObject(r.p.process, 0) == WAIT_TIMEOUT &&
           GetTickCount() - start < e2e::Ms(20000))
      e2e::Pause(5);
    e2e::Pause(e2e::Ms(1000));
    E2E_CHECK(WaitForSingleObject(r.p.process, 0) == WAIT_TIMEOUT,
              std::string(c.name) + ": still waiting while the clipboard is held");
    if (holding) CloseClipboard();
    E2E_EQ(r.Finish(60000), 0L, std::string(c.name) + ": exit code once the clipboard is free; stderr: " + r.stderrText);
    E2E_EQ(e2e::ReadFile(c.file), record, std::string(c.name) + ": the capture stored");
    E2E_EQ(e2e::ClipboardFormats().size(), std::size_t{0}, std::string(c.name) + ": capture taken");
  }
}

// Whether this Windows's ANSI code page holds the text exactly (no
// default character, no best-fit look-alike): converted and back, unchanged.
bool FitsCodePage(const std::wstring& text, std::string* ansi) {
  const bool utf8 = GetACP() == CP_UTF8;
  BOOL usedDefault = FALSE;
  ansi->assign(text.size() * 4 + 4, '\0');
  const int n = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, text.data(),
                                    static_cast<int>(text.size()), &(*ansi)[0], static_cast<int>(ansi->size()),
                                    nullptr, utf8 ? nullptr : &usedDefault);
  ansi->resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return n > 0 && !usedDefault && e2e::Widen(*ansi) == text;
}

// A name that the ANSI code page cannot hold is refused before scopectl
// touches anything: exit code 2, the clipboard and the folder as they
// were. A name it can hold is saved to. Which is which depends on the
// machine's code page: each name expects what that page allows.
void NamesOutsideTheCodePage() {
  const struct {
    const char* what;
    std::wstring name;
  } cases[] = {
      {"Cyrillic", L"\u0441\u043d\u0438\u043c\u043e\u043a.bin"},
      {"CJK", L"\u5feb\u7167.bin"},
      // Best fit would turn these into l, o, z in Western pages.
      {"Polish", L"\u0142\u00f3d\u017a.bin"},
  };
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage capture");
  for (const auto& c : cases) {
    const std::string dir = e2e::StageFolder(std::string("names-") + c.what, {});
    const std::wstring target = e2e::Widen(dir) + L"\\" + c.name;
    std::string ansiName;
    const bool fits = FitsCodePage(c.name, &ansiName);
    const DWORD sequence = GetClipboardSequenceNumber();
    Running r = StartWide(L"save \"" + target + L"\"");
    const long code = r.Finish(30000);
    const std::string what = std::string(c.what) + " name, code page " + std::to_string(GetACP()) + ": ";
    if (fits) {
      E2E_EQ(code, 0L, what + "saved; stderr: " + r.stderrText);
      E2E_EQ(e2e::ReadFile(dir + "\\" + ansiName), Worked(), what + "the record under that name");
      E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage capture again");
      continue;
    }
    E2E_EQ(code, 2L, what + "refused as usage; stderr: " + r.stderrText);
    E2E_CHECK(r.stderrText.find("ANSI code page (" + std::to_string(GetACP()) + ") cannot express") !=
                  std::string::npos,
              what + "says why: " + r.stderrText);
    E2E_EQ(FilesIn(dir).size(), std::size_t{0}, what + "nothing created");
    E2E_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES, what + "no file of that name");
    std::string now;
    E2E_CHECK(ClipboardBytes(g_format, &now) && now.compare(0, 40, Worked()) == 0, what + "capture still there");
    E2E_EQ(GetClipboardSequenceNumber(), sequence, what + "clipboard untouched");
  }
}

// --ndjson: the event lines on stdout, the same as DIR\events.ndjson; each
// a JSON object of the run, its captures' sequences those of the files.
void WatchNdjsonLinesMatchTheFiles() {
  const std::string dir = Scratch("ndjson\\made\\with parents");
  RemoveFolder(dir);
  Running w = Start("watch \"" + dir + "\" --count 3 --ndjson --as csv");
  for (unsigned n = 1; n <= 3; ++n) {
    std::string record = Worked();
    record[0] = static_cast<char>('0' + n);
    E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
    E2E_CHECK(WaitForStdoutLines(w, n, 20000, "\"event\":\"capture\""), "capture " + std::to_string(n) + " told");
  }
  E2E_EQ(w.Finish(), 0L, "exit code; stderr: " + w.stderrText);
  const std::vector<std::string> lines = Lines(w.stdoutText);
  E2E_EQ(e2e::ReadFile(dir + "\\events.ndjson"), w.stdoutText, "stdout holds the log's lines");
  // With the application not running (the kit starts none here) a wait for
  // it comes after the start.
  std::size_t waits = 0;
  for (const std::string& l : OfEvent(lines, "waiting")) waits += Field(l, "for") == "application";
  // The settings of the first capture come before it (the three have the
  // same settings: no other settings event).
  const auto settings = OfEvent(lines, "settings");
  E2E_CHECK(settings.size() == 1 && lines.size() > waits + 2 && lines[1 + waits] == settings[0] &&
                Field(settings[0], "sequence") == "1",
            "one settings event, before the first capture: " + w.stdoutText);
  E2E_EQ(lines.size() - waits, std::size_t{6}, "start, settings, 3 captures, end: " + w.stdoutText);
  char station[64] = "";
  DWORD size = sizeof station;
  GetComputerNameA(station, &size);
  for (const std::string& l : lines) {
    const std::string head = "{\"schema\":1,\"event\":\"";
    E2E_CHECK(l.compare(0, head.size(), head) == 0 && l.back() == '}', "an event: " + l);
    E2E_EQ(Field(l, "station"), std::string(station), "station");
    E2E_EQ(Field(l, "run"), Field(lines[0], "run"), "one run");
    E2E_EQ(Field(l, "time_utc").size(), std::size_t{24}, "time with milliseconds: " + l);
  }
  const auto captures = OfEvent(lines, "capture");
  E2E_EQ(captures.size(), std::size_t{3}, "three captures");
  const auto index = e2e::ReadLines(dir + "\\index.csv");
  for (std::size_t i = 0; i < captures.size() && i + 1 < index.size(); ++i) {
    const std::string seq = Field(captures[i], "sequence");
    E2E_EQ(seq, index[i + 1].substr(0, index[i + 1].find(',')), "the index's sequence");
    const unsigned n = static_cast<unsigned>(std::atoi(seq.c_str()));
    E2E_CHECK(captures[i].find("\"files\":[\"" + CaptureName(n, "bin") + "\",\"" + CaptureName(n, "csv") + "\"]") !=
                  std::string::npos,
              "its files: " + captures[i]);
    E2E_EQ(e2e::ReadFile(dir + "\\" + CaptureName(n, "bin")).substr(0, 1), std::string(1, static_cast<char>('0' + n)),
           "the file is that capture");
  }
  E2E_EQ(Field(lines[0], "version"), std::string(SCOPE_BUILD_VERSION), "start: scopectl's version as --version says");
  E2E_EQ(Field(lines.back(), "event"), std::string("end"), "end last");
  E2E_EQ(Field(lines.back(), "stored"), std::string("3"), "end: stored");
  E2E_EQ(Field(lines.back(), "exit_code"), std::string("0"), "end: exit code");
  // "-" is not a folder name.
  const Result dash = Run("watch -");
  E2E_EQ(dash.code, 2L, "watch - is a usage error; stderr: " + dash.err);
  const Result none = Run("watch \"\"");
  E2E_EQ(none.code, 2L, "watch '' is a usage error, not the current folder; stderr: " + none.err);
}

// --idle: nothing came for that long: exit code 7, said on stderr and in
// the end event.
void WatchIdleEndsWith7() {
  E2E_CHECK(e2e::ClearClipboard(), "clear");
  const std::string dir = Scratch("idle");
  RemoveFolder(dir);
  const DWORD start = GetTickCount();
  Running w = Start("watch \"" + dir + "\" --idle 2");
  const long code = w.Finish(60000);
  const DWORD took = GetTickCount() - start;
  E2E_EQ(code, 7L, "exit code 7; stderr: " + w.stderrText);
  E2E_CHECK(took >= 2000, "after at least 2 s: " + std::to_string(took) + " ms");
  E2E_CHECK(w.stderrText.find("nothing came since") != std::string::npos, "says since when: " + w.stderrText);
  const auto end = OfEvent(Lines(e2e::ReadFile(dir + "\\events.ndjson")), "end");
  E2E_EQ(end.size(), std::size_t{1}, "an end event");
  if (!end.empty()) {
    E2E_EQ(Field(end[0], "reason"), std::string("idle"), "reason");
    E2E_EQ(Field(end[0], "exit_code"), std::string("7"), "exit code in the log");
  }
}

// Waits until the event log holds n events of a kind (or watch ended).
bool WaitForEvents(const std::string& log, const char* event, std::size_t n, Running& w,
                   DWORD timeoutMs = 20000) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (OfEvent(Lines(e2e::ReadFile(log)), event).size() >= n) return true;
    if (WaitForSingleObject(w.p.process, 0) != WAIT_TIMEOUT &&
        OfEvent(Lines(e2e::ReadFile(log)), event).size() < n && Ended(w, std::string("event ") + event))
      return false;
    if (GetTickCount() - start > e2e::Ms(timeoutMs)) return false;
    e2e::Pause(20);
  }
}

// The application closed and opened again during a watch: said on stderr
// and in the log, and watch goes on; with --stop-when-gone it ends (10).
void WatchSeesTheApplicationGoAndComeBack() {
  const std::string dir = Scratch("application");
  const std::string log = dir + "\\events.ndjson";
  RemoveFolder(dir);
  e2e::Sim sim = e2e::StartSim("");
  Running w = Start("watch \"" + dir + "\" --count 2");
  // Once a capture is stored, watch is in its loop and has looked for the
  // application.
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage first capture");
  E2E_CHECK(WaitForStdoutLines(w, 1), "first capture stored");
  e2e::StopSim(sim);
  E2E_CHECK(WaitForEvents(log, "application", 1, w), "gone noticed");
  sim = e2e::StartSim("");
  E2E_CHECK(WaitForEvents(log, "application", 2, w), "back noticed");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage capture");
  E2E_EQ(w.Finish(30000), 0L, "watch went on and stored; stderr: " + w.stderrText);
  const auto changes = OfEvent(Lines(e2e::ReadFile(log)), "application");
  E2E_EQ(changes.size(), std::size_t{2}, "gone and back");
  if (changes.size() == 2) {
    E2E_EQ(Field(changes[0], "state"), std::string("gone"), "first gone");
    E2E_EQ(Field(changes[1], "state"), std::string("back"), "then back");
  }
  E2E_CHECK(w.stderrText.find("is gone") != std::string::npos && w.stderrText.find("is back") != std::string::npos,
            "said on stderr: " + w.stderrText);
  const auto waits = OfEvent(Lines(e2e::ReadFile(log)), "waiting");
  const auto resumes = OfEvent(Lines(e2e::ReadFile(log)), "resumed");
  E2E_CHECK(waits.size() == 1 && Field(waits[0], "for") == "application" && resumes.size() == 1 &&
                Field(resumes[0], "for") == "application",
            "a wait for the application, and its end");

  w = Start("watch \"" + dir + "\" --stop-when-gone");
  E2E_CHECK(WaitForEvents(log, "start", 2, w), "second run started");
  e2e::StopSim(sim);
  E2E_EQ(w.Finish(30000), 10L, "--stop-when-gone: exit code 10; stderr: " + w.stderrText);
  const auto end = OfEvent(Lines(e2e::ReadFile(log)), "end");
  E2E_CHECK(!end.empty() && Field(end.back(), "reason") == "application gone", "end: why");
}

// --max-captures 3 --when-full rotate: the folder holds the newest three;
// the index and the log stay, a removed event names each capture removed.
void WatchRotatesToTheNewestThree() {
  const std::string dir = Scratch("rotate");
  RemoveFolder(dir);
  Running w = Start("watch \"" + dir + "\" --count 5 --max-captures 3 --when-full rotate --as json");
  for (unsigned n = 1; n <= 5; ++n) {
    std::string record = Worked();
    record[0] = static_cast<char>('0' + n);
    E2E_CHECK(e2e::PlaceOnClipboard({{g_format, record}}), "stage capture");
    E2E_CHECK(WaitForStdoutLines(w, n), "capture " + std::to_string(n) + " stored");
  }
  E2E_EQ(w.Finish(), 0L, "exit code; stderr: " + w.stderrText);
  std::vector<std::string> files = FilesIn(dir);
  std::sort(files.begin(), files.end());
  const std::vector<std::string> expected = {CaptureName(3, "bin"), CaptureName(3, "json"), CaptureName(4, "bin"),
                                             CaptureName(4, "json"), CaptureName(5, "bin"), CaptureName(5, "json"),
                                             "events.ndjson", "index.csv"};
  E2E_CHECK(files == expected, "the newest three, the index and the log; found " + std::to_string(files.size()));
  E2E_EQ(e2e::ReadLines(dir + "\\index.csv").size(), std::size_t{6}, "the index keeps every line");
  const auto removed = OfEvent(Lines(e2e::ReadFile(dir + "\\events.ndjson")), "removed");
  E2E_EQ(removed.size(), std::size_t{2}, "two removed events");
  if (removed.size() == 2) {
    E2E_EQ(Field(removed[0], "sequence"), std::string("1"), "the oldest first");
    E2E_EQ(Field(removed[1], "sequence"), std::string("2"), "then the next");
  }
}

// --min-free above the disk's free space: exit code 8 before anything is
// stored; the capture stays on the clipboard.
void WatchMinFreeAboveTheFreeSpace() {
  const std::string dir = Scratch("minfree");
  RemoveFolder(dir);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage capture");
  const Result r = Run("watch \"" + dir + "\" --min-free 1000000G");
  E2E_EQ(r.code, 8L, "exit code 8; stderr: " + r.err);
  E2E_CHECK(r.err.find("--min-free") != std::string::npos, "names the limit: " + r.err);
  for (const std::string& f : FilesIn(dir))
    E2E_CHECK(f == "events.ndjson", "nothing stored: " + f);
  std::string now;
  E2E_CHECK(ClipboardBytes(g_format, &now) && now.compare(0, 40, Worked()) == 0, "the capture is still there");
}

// watch --limits: the figures and a verdict on each index line and capture
// event, failures named on stderr and counted at the end (exit code 6);
// --stop-on-fail ends the run at the first failing capture.
void WatchJudgesEachCapture() {
  const std::string dir = Scratch("judged");
  RemoveFolder(dir);
  std::string square = SquareRecord(1000);
  square[10] = 0, square[11] = 100;  // smpTrig 100, for --from-trigger
  std::string flat(36 + 100, '\x05');
  std::memset(&flat[0], 0, 36);
  Running w = Start("watch \"" + dir + "\" --count 3 --limits pp=150: --as csv --from-trigger");
  const std::string stream[] = {square, flat, square};
  for (unsigned n = 1; n <= 3; ++n) {
    E2E_CHECK(e2e::PlaceOnClipboard({{g_format, stream[n - 1]}}), "stage capture");
    E2E_CHECK(WaitForStdoutLines(w, n), "capture " + std::to_string(n) + " stored");
  }
  E2E_EQ(w.Finish(), 6L, "a capture failed: exit code 6; stderr: " + w.stderrText);
  E2E_CHECK(w.stderrText.find(CaptureName(2, "bin") + " fails the limits: pp = 0 outside 150:") != std::string::npos,
            "the failing capture named: " + w.stderrText);
  E2E_CHECK(w.stderrText.find("2 passed, 1 failed the limits") != std::string::npos, "counted: " + w.stderrText);
  const auto index = e2e::ReadLines(dir + "\\index.csv");
  E2E_EQ(index.size(), std::size_t{4}, "header and three lines");
  if (index.size() == 4) {
    const std::string figures = ",samples,min,max,pp,mean,rms,ac_rms,frequency_hz,period_s,duty,rise_s,fall_s,verdict,failing";
    E2E_CHECK(index[0].size() > figures.size() && index[0].compare(index[0].size() - figures.size(), figures.size(), figures) == 0 &&
                  index[0].rfind("sequence,time_utc,size,", 0) == 0,
              "the figures after watch's own columns: " + index[0]);
    E2E_CHECK(index[1].find(",1000,0,200,200,60,") != std::string::npos && index[1].substr(index[1].size() - 6) == ",pass,",
              "a passing line: " + index[1]);
    E2E_CHECK(index[2].substr(index[2].size() - 8) == ",fail,pp", "a failing line: " + index[2]);
  }
  const auto captures = OfEvent(Lines(e2e::ReadFile(dir + "\\events.ndjson")), "capture");
  E2E_EQ(captures.size(), std::size_t{3}, "three capture events");
  if (captures.size() == 3) {
    E2E_CHECK(captures[1].find("\"figures\":{\"samples\":100,\"min\":5,") != std::string::npos &&
                  captures[1].find("\"verdict\":\"fail\",\"failing\":[\"pp\"]") != std::string::npos,
              "the event's figures and verdict: " + captures[1]);
  }
  const auto csv = e2e::ReadLines(dir + "\\" + CaptureName(1, "csv"));
  E2E_CHECK(csv.size() > 1 && csv[1].rfind("0,-0.000999999", 0) == 0, "time 0 at the trigger: " +
            (csv.size() > 1 ? csv[1] : std::string()));

  // --stop-on-fail: the second capture fails, the run ends there.
  const std::string stop = Scratch("judged-stop");
  RemoveFolder(stop);
  w = Start("watch \"" + stop + "\" --limits pp=150: --stop-on-fail");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, square}}), "stage capture");
  E2E_CHECK(WaitForStdoutLines(w, 1), "first stored");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, flat}}), "stage failing capture");
  E2E_EQ(w.Finish(60000), 6L, "--stop-on-fail: exit code 6; stderr: " + w.stderrText);
  E2E_CHECK(w.stderrText.find("stopped at " + CaptureName(2, "bin")) != std::string::npos, "says where: " + w.stderrText);
  const auto end = OfEvent(Lines(e2e::ReadFile(stop + "\\events.ndjson")), "end");
  E2E_CHECK(end.size() == 1 && Field(end[0], "reason") == "limits" && Field(end[0], "failed_sequence") == "2",
            "the end event: " + (end.empty() ? std::string() : end[0]));

  // An index with other columns is not mixed with: without figures into the
  // folder of a run with them.
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, square}}), "stage capture");
  Result r = Run("watch \"" + dir + "\" --count 1");
  E2E_EQ(r.code, 4L, "other columns: exit code 4; stderr: " + r.err);
  E2E_CHECK(r.err.find("has other columns") != std::string::npos, "says why: " + r.err);
  for (const char* args : {"--stop-on-fail", "--scale 2,0", "--measure --unit V", "--limits bogus=1:",
                           "--from-trigger --as json"}) {
    r = Run("watch \"" + Scratch("judged-usage") + "\" " + args);
    E2E_EQ(r.code, 2L, std::string("usage error: ") + args + "; stderr: " + r.err);
  }
}

// The morning after: stats and report over a judged run, with the figures
// from the index, and over a run that did not measure (from the .bin files).
void StatsAndReportOfARun() {
  const std::string measured = Scratch("stats-measured"), bins = Scratch("stats-bins");
  const std::string square = SquareRecord(1000);
  std::string flat(36 + 100, '\x05');
  std::memcpy(&flat[0], square.data(), 36);  // the same settings: one group
  for (const std::string& dir : {measured, bins}) {
    RemoveFolder(dir);
    Running w = Start("watch \"" + dir + "\" --count 3" + (dir == measured ? " --measure" : " --as bin"));
    const std::string stream[] = {square, flat, square};
    for (unsigned n = 1; n <= 3; ++n) {
      E2E_CHECK(e2e::PlaceOnClipboard({{g_format, stream[n - 1]}}), "stage capture");
      E2E_CHECK(WaitForStdoutLines(w, n), "capture " + std::to_string(n) + " stored");
    }
    E2E_EQ(w.Finish(), 0L, "watch: exit code 0; stderr: " + w.stderrText);
  }
  for (const std::string& dir : {measured, bins}) {
    Result r = Run("stats \"" + dir + "\" --limits pp=150: --as json");
    E2E_EQ(r.code, 6L, "stats with a failing capture: exit code 6; stderr: " + r.err);
    for (const char* part : {"\"captures\":3,", "\"missed\":0,", "\"passed\":2,\"failed\":1,",
                             "\"pp\":{\"n\":3,\"mean\":", "\"min\":0,\"max\":200,",
                             "\"min_capture\":{\"file\":\"capture-000002.bin\",\"sequence\":2,"})
      E2E_CHECK(r.out.find(part) != std::string::npos, std::string("stats of ") + dir + " holds " + part + ": " + r.out);
  }
  Result r = Run("stats \"" + measured + "\"");
  E2E_EQ(r.code, 0L, "stats without limits: exit code 0; stderr: " + r.err);
  E2E_CHECK(r.out.find("captures  3") != std::string::npos && r.out.find("group 1 of 1: dT=") != std::string::npos,
            "the text form: " + r.out);
  r = Run("stats \"" + Scratch("stats-nowhere") + "\"");
  E2E_EQ(r.code, 1L, "stats of a folder that is not there: exit code 1; stderr: " + r.err);
  r = Run("stats \"" + measured + "\" --since yesterday");
  E2E_EQ(r.code, 2L, "a time that is none: exit code 2; stderr: " + r.err);

  const std::string html = Scratch("stats-report.html");
  DeleteFileA(html.c_str());
  r = Run("report \"" + measured + "\" --html \"" + html + "\" --limits pp=150: --title Night");
  E2E_EQ(r.code, 6L, "report with a failing capture: exit code 6; stderr: " + r.err);
  const std::string page = e2e::ReadFile(html);
  E2E_CHECK(page.rfind("<!DOCTYPE html>", 0) == 0 && page.find("</html>") != std::string::npos, "a whole page");
  E2E_CHECK(page.find("href=\"stats-measured/capture-000002.bin\"") != std::string::npos,
            "a link to the capture behind the min of pp, relative to the report");
  E2E_CHECK(page.find("<td class=\"num fail\" id=\"failed\">1</td>") != std::string::npos, "one failed");
  E2E_CHECK(page.find("<script") == std::string::npos && page.find("src=") == std::string::npos, "needs nothing else");
}

// Masks: one made from two good captures, then a capture inside it, one
// with a glitch (exit code 6, where it is), one of other settings (never
// a silent pass), and the band and the glitch in the picture.
void MaskFromGoldenCaptures() {
  const std::string dir = Scratch("mask");
  RemoveFolder(dir);
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string good = SquareRecord(1000);
  std::string shifted = good, glitch = good, other = good;
  shifted[36 + 70] = 0;  // an edge a sample later
  glitch[36 + 520] = static_cast<char>(120);
  const float dT = 2e-5f;
  std::memcpy(&other[12], &dT, 4);
  WriteFile(dir + "\\g1.bin", good);
  WriteFile(dir + "\\g2.bin", shifted);
  WriteFile(dir + "\\glitch.bin", glitch);
  WriteFile(dir + "\\other.bin", other);
  Result r = Run("mask make \"" + dir + "\\g1.bin\" \"" + dir + "\\g2.bin\" --out \"" + dir + "\\m.json\" --tolerance 5,1");
  E2E_EQ(r.code, 0L, "mask make: exit code 0; stderr: " + r.err);
  const std::string mask = e2e::ReadFile(dir + "\\m.json");
  E2E_CHECK(mask.rfind("{\"scopectl_mask\":1,", 0) == 0 && mask.find("\"smpLen\":\"0\"") != std::string::npos,
            "the mask's header: " + mask.substr(0, 300));
  r = Run("measure \"" + dir + "\\g1.bin\" --mask \"" + dir + "\\m.json\" --as json");
  E2E_EQ(r.code, 0L, "a golden capture passes; stderr: " + r.err);
  E2E_CHECK(r.out.find("\"mask_hits\":0,\"mask_first_hit\":null") != std::string::npos, "no hits: " + r.out);
  r = Run("measure \"" + dir + "\\glitch.bin\" --mask \"" + dir + "\\m.json\" --as json");
  E2E_EQ(r.code, 6L, "a glitch fails: exit code 6; stderr: " + r.err);
  E2E_CHECK(r.out.find("\"mask_hits\":1,\"mask_first_hit\":{\"sample\":520,") != std::string::npos &&
                r.out.find("\"failing\":[\"mask\"]") != std::string::npos,
            "where: " + r.out);
  r = Run("measure \"" + dir + "\\other.bin\" --mask \"" + dir + "\\m.json\"");
  E2E_EQ(r.code, 6L, "other settings: exit code 6; stderr: " + r.err);
  E2E_CHECK(r.err.find("settings differ: dT is 2e-05") != std::string::npos, "the setting named: " + r.err);
  r = Run("mask make \"" + dir + "\\g1.bin\" \"" + dir + "\\other.bin\" --out \"" + dir + "\\m2.json\"");
  E2E_EQ(r.code, 2L, "goldens of other settings are refused: exit code 2; stderr: " + r.err);
  r = Run("plot \"" + dir + "\\glitch.bin\" --mask \"" + dir + "\\m.json\" --svg \"" + dir + "\\glitch.svg\"");
  E2E_EQ(r.code, 0L, "plot --mask: exit code 0; stderr: " + r.err);
  const std::string svg = e2e::ReadFile(dir + "\\glitch.svg");
  E2E_CHECK(svg.find("class=\"mask\"") != std::string::npos && svg.find("class=\"mask-hits\"") != std::string::npos,
            "the band and the glitch drawn");
  r = Run("measure \"" + dir + "\\g1.bin\" --mask \"" + dir + "\\g1.bin\"");
  E2E_EQ(r.code, 2L, "a file that is no mask: exit code 2; stderr: " + r.err);

  // watch --mask: a glitch in a stream fails that capture only.
  const std::string run = Scratch("mask-run");
  RemoveFolder(run);
  Running w = Start("watch \"" + run + "\" --count 3 --mask \"" + dir + "\\m.json\"");
  const std::string stream[] = {good, glitch, shifted};
  for (unsigned n = 1; n <= 3; ++n) {
    E2E_CHECK(e2e::PlaceOnClipboard({{g_format, stream[n - 1]}}), "stage capture");
    E2E_CHECK(WaitForStdoutLines(w, n), "capture " + std::to_string(n) + " stored");
  }
  E2E_EQ(w.Finish(), 6L, "watch --mask with a glitch: exit code 6; stderr: " + w.stderrText);
  E2E_CHECK(w.stderrText.find(CaptureName(2, "bin") + " fails the mask: mask: 1 sample outside the band, the first at "
                              "sample 520") != std::string::npos,
            "the glitch named: " + w.stderrText);
  E2E_CHECK(w.stderrText.find("2 passed, 1 failed the mask") != std::string::npos, "counted: " + w.stderrText);
  const auto index = e2e::ReadLines(run + "\\index.csv");
  E2E_EQ(index.size(), std::size_t{4}, "header and three lines");
  if (index.size() == 4) {
    E2E_CHECK(index[0].find(",mask_hits,mask_first_hit,mask_first_hit_s,verdict,failing") != std::string::npos,
              "the mask's columns: " + index[0]);
    E2E_CHECK(index[2].find(",1,520,") != std::string::npos && index[2].substr(index[2].size() - 10) == ",fail,mask",
              "the failing line: " + index[2]);
    E2E_CHECK(index[3].substr(index[3].size() - 6) == ",pass,", "a passing line: " + index[3]);
  }
  r = Run("stats \"" + run + "\" --as json");
  E2E_CHECK(r.out.find("\"mask\":{\"judged\":3,\"failed\":1,\"hits\":1}") != std::string::npos,
            "stats counts the run's mask failures and hits: " + r.out.substr(0, 300));
  const auto captures = OfEvent(Lines(e2e::ReadFile(run + "\\events.ndjson")), "capture");
  E2E_CHECK(captures.size() == 3 && captures[1].find("\"mask_hits\":1,") != std::string::npos &&
                captures[1].find("\"failing\":[\"mask\"]") != std::string::npos,
            "the capture event: " + (captures.size() > 1 ? captures[1] : std::string()));
}

// The trigger settings with every capture: the front scopesim shows and
// the level scopectl level set, as index columns and in the events; new
// ones set mid-run reach the captures after them, with a settings event
// that names what changed, and stats groups by them.
void TriggerSettingsWithEveryCapture() {
  EnsureConsole();  // for the Ctrl+C that ends the run
  const std::string dir = Scratch("trigger-settings");
  const std::string log = dir + "\\events.ndjson";
  RemoveFolder(dir);
  e2e::Sim sim = e2e::StartSim("--front /");
  Result r = Run("level 100");
  E2E_EQ(r.code, 0L, "level 100; stderr: " + r.err);
  Running w = Start("watch \"" + dir + "\"");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Worked()}}), "stage first capture");
  E2E_CHECK(WaitForStdoutLines(w, 1), "first capture stored");
  r = Run("level 200");
  E2E_EQ(r.code, 0L, "level 200; stderr: " + r.err);
  r = Run("front \\");
  E2E_EQ(r.code, 0L, "front \\; stderr: " + r.err);
  // watch reads the trigger once a second, never holding a take up for it:
  // captures are placed one by one until one carries the new settings.
  std::size_t stored = 1;
  bool seen = false;
  const DWORD start = GetTickCount();
  while (!seen && GetTickCount() - start < e2e::Ms(30000)) {
    // watch empties the clipboard as it takes: a place can meet it open.
    if (!e2e::PlaceOnClipboard({{g_format, Worked()}})) {
      e2e::Pause(5);
      continue;
    }
    if (!WaitForStdoutLines(w, ++stored)) break;
    const auto lines = e2e::ReadLines(dir + "\\index.csv");
    seen = !lines.empty() && lines.back().find(",\\,200,set,") != std::string::npos;
  }
  E2E_CHECK(seen, "a capture with the new settings within 30 s");
  E2E_CHECK(GenerateConsoleCtrlEvent(CTRL_C_EVENT, w.p.id), "Ctrl+C sent");
  E2E_EQ(w.Finish(30000), 0L, "watch ends; stderr: " + w.stderrText);
  e2e::StopSim(sim);

  const auto index = e2e::ReadLines(dir + "\\index.csv");
  E2E_CHECK(!index.empty() && index[0].find(",ChanMode,trigger_front,trigger_level,trigger_level_source,"
                                            "trigger_level_age_s") != std::string::npos,
            "the columns: " + (index.empty() ? std::string() : index[0]));
  E2E_CHECK(index.size() >= 3 && index[1].find(",/,100,set,") != std::string::npos,
            "the first capture: " + (index.size() > 1 ? index[1] : std::string()));
  const auto events = Lines(e2e::ReadFile(log));
  const auto settings = OfEvent(events, "settings");
  const auto captures = OfEvent(events, "capture");
  E2E_CHECK(settings.size() >= 2 && Field(settings[0], "changed") == "null" &&
                settings[0].find("\"trigger_front\":\"/\",\"trigger_level\":\"100\"") != std::string::npos,
            "the first settings: " + (settings.empty() ? std::string() : settings[0]));
  E2E_CHECK(!settings.empty() && settings.back().find("\"trigger_front\":\"\\\\\",\"trigger_level\":\"200\"") !=
                                     std::string::npos,
            "the last settings: " + (settings.empty() ? std::string() : settings.back()));
  bool named = false;
  for (const std::string& e : settings) named |= e.find("\"changed\":[\"trigger_front\"") != std::string::npos ||
                                                e.find("\"trigger_level\"]") != std::string::npos;
  E2E_CHECK(named, "a settings event names what changed");
  E2E_EQ(captures.size() + 1, index.size(), "a capture event for each line");
  if (!captures.empty()) {
    E2E_EQ(Field(captures[0], "trigger_level"), std::string("100"), "the first capture event's level");
    E2E_EQ(Field(captures[0], "trigger_level_source"), std::string("set"), "the level's source");
    E2E_EQ(Field(captures.back(), "trigger_level"), std::string("200"), "the last capture event's level");
  }
  r = Run("stats \"" + dir + "\" --as json");
  E2E_CHECK(r.out.find("\"trigger_front\":\"/\",\"trigger_level\":100}") != std::string::npos &&
                r.out.find("\"trigger_level\":200}") != std::string::npos,
            "stats groups by the trigger settings: " + r.out.substr(0, 600));
}

// Captures of 256 Ki samples, each its own: storing four forms of them
// takes longer than taking them, so a backlog waits in the spool.
std::string Distinct(unsigned n) {
  std::string record = SquareRecord(256 * 1024, static_cast<int>(n * 1000));
  record[0] = static_cast<char>('A' + n % 26);
  return record;
}

// Places each capture once the one before was taken (watch empties the
// clipboard when it takes): nothing is missed, everything is taken.
bool PlaceEachOnceTaken(const std::vector<std::string>& records, Running& w) {
  for (const std::string& record : records) {
    // watch opens the clipboard for a moment after each take (to look at
    // it): the place is tried again meanwhile.
    const DWORD placing = GetTickCount();
    while (!e2e::PlaceOnClipboard({{g_format, record}})) {
      if (Ended(w, "placing a capture") || GetTickCount() - placing > e2e::Ms(10000)) return false;
      e2e::Pause(5);
    }
    const DWORD start = GetTickCount();
    while (IsClipboardFormatAvailable(g_format)) {
      if (Ended(w, "taking a capture")) return false;
      if (GetTickCount() - start > e2e::Ms(30000)) return false;
      e2e::Pause(2);
    }
  }
  return true;
}

std::uint64_t SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return 0;
  return (std::uint64_t{a.nFileSizeHigh} << 32) | a.nFileSizeLow;
}

// A watch started on the folder stores what the spool holds first: with
// one more capture (--count 1), every capture is there, in order, whole,
// in every form, once; the index and the event log agree; the spool is gone.
void RestartStoresEverything(const std::string& dir, std::vector<std::string> records) {
  const bool spooled = SizeOf(dir + "\\watch.spool") > 16;
  Running r = Start("watch \"" + dir + "\" --as bin,csv,json,svg --count 1");
  records.push_back(Distinct(static_cast<unsigned>(records.size() + 1)));
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, records.back()}}), "stage the last capture");
  E2E_EQ(r.Finish(120000), 0L, "the restarted watch; stderr: " + r.stderrText);
  if (spooled) {
    E2E_CHECK(r.stderrText.find("an earlier watch took and did not store") != std::string::npos,
              "says what it stores first: " + r.stderrText);
  }
  for (unsigned n = 1; n <= records.size(); ++n) {
    E2E_CHECK(e2e::ReadFile(dir + "\\" + CaptureName(n, "bin")) == records[n - 1],
              CaptureName(n, "bin") + " is capture " + std::to_string(n) + ", whole");
    for (const char* ext : {"csv", "json", "svg"})
      E2E_CHECK(GetFileAttributesA((dir + "\\" + CaptureName(n, ext)).c_str()) != INVALID_FILE_ATTRIBUTES,
                "made: " + CaptureName(n, ext));
  }
  E2E_EQ(FilesIn(dir).size(), records.size() * 4 + 2, "no other files (the spool is gone)");
  const auto index = e2e::ReadLines(dir + "\\index.csv");
  E2E_EQ(index.size(), records.size() + 1, "an index line a capture");
  for (unsigned n = 1; n < index.size(); ++n)
    E2E_EQ(index[n].substr(0, index[n].find(',')), std::to_string(n), "index in order");
  const auto captured = OfEvent(Lines(e2e::ReadFile(dir + "\\events.ndjson")), "capture");
  E2E_EQ(captured.size(), records.size(), "a capture event for every index line");
  for (std::size_t i = 0; i < captured.size(); ++i)
    E2E_EQ(Field(captured[i], "sequence"), std::to_string(i + 1), "capture events in order");
}

// Captures in watch's spool not yet stored: the records after the head's
// offset (scopectl writes a 16-byte head, "SCOPESPL" and that offset,
// then records: "SREC", kind, sequence, count, time, format, name and
// data lengths, name, data, CRC-32).
unsigned SpooledCaptures(const std::string& dir) {
  const std::string spool = e2e::ReadFile(dir + "\\watch.spool");
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(spool[at + i]);
    return v;
  };
  if (spool.size() < 16) return 0;
  std::size_t at = u32(8);  // the offset's low half: spools here are small
  unsigned captures = 0;
  while (at + 40 <= spool.size() && u32(at) == 0x43455253u) {
    const std::size_t next = at + 36 + u32(at + 28) + u32(at + 32) + 4;
    if (next > spool.size()) break;  // being written
    captures += u32(at + 4) == 1;  // (2: a miss, 3: a capture's trigger settings)
    at = next;
  }
  return captures;
}

// A capture leaves the clipboard inside watch's take, a moment before it is
// appended to the spool: a kill counts on what watch took (what is stored,
// or in the spool), not on what left the clipboard.
bool WaitUntilTaken(Running& w, const std::string& dir, std::size_t captures) {
  const DWORD start = GetTickCount();
  for (;;) {
    w.Drain();
    std::size_t stored = 0;
    for (char c : w.stdoutText) stored += c == '\n';
    if (stored + SpooledCaptures(dir) >= captures) return true;
    if (Ended(w, "taking the captures")) return false;
    if (GetTickCount() - start > e2e::Ms(30000)) return false;
    e2e::Pause(5);
  }
}

// A hard kill (TerminateProcess) while captures wait to be stored loses
// none of them: the next watch in the folder stores them first.
void WatchKilledWithABacklogLosesNothing() {
  const std::string dir = Scratch("killed");
  RemoveFolder(dir);
  Running w = Start("watch \"" + dir + "\" --as bin,csv,json,svg");
  std::vector<std::string> records;
  for (unsigned n = 1; n <= 8; ++n) records.push_back(Distinct(n));
  E2E_CHECK(PlaceEachOnceTaken(records, w), "every capture taken");
  E2E_CHECK(WaitUntilTaken(w, dir, records.size()), "every capture stored or in the spool");
  const std::uint64_t spooled = SizeOf(dir + "\\watch.spool");
  w.Finish(1);  // TerminateProcess
  // Under Wine storing four forms of these is always slower than taking
  // them; a fast Windows may have stored them all already.
  if (e2e::IsWine()) {
    E2E_CHECK(spooled > 16, "captures waited in the spool at the kill");
  }
  RestartStoresEverything(dir, records);
}

// Ctrl+C with captures still to be stored says how many and stores them
// visibly; a second Ctrl+C stops at once and leaves the rest in the spool.
void SecondCtrlCLeavesTheRestInTheSpool() {
  EnsureConsole();
  const std::string dir = Scratch("drain");
  RemoveFolder(dir);
  Running w = Start("watch \"" + dir + "\" --as bin,csv,json,svg");
  std::vector<std::string> records;
  for (unsigned n = 1; n <= 8; ++n) records.push_back(Distinct(n));
  E2E_CHECK(PlaceEachOnceTaken(records, w), "every capture taken");
  // Storing keeps up with placing on a fast machine: more captures until a
  // few wait in the spool, so that the Ctrl+C finds a drain to show.
  while (SpooledCaptures(dir) < 3 && records.size() < 64) {
    records.push_back(Distinct(static_cast<unsigned>(records.size()) + 1));
    E2E_CHECK(PlaceEachOnceTaken({records.back()}, w), "capture taken");
  }
  E2E_CHECK(GenerateConsoleCtrlEvent(CTRL_C_EVENT, w.p.id), "Ctrl+C sent");
  const bool draining = WaitForStderr(w, "still to be stored", 20000);
  if (draining) {
    E2E_CHECK(GenerateConsoleCtrlEvent(CTRL_C_EVENT, w.p.id), "second Ctrl+C sent");
    const long code = w.Finish(60000);
    E2E_CHECK(code == 0 || code == 5, "interrupted: 0, or 5 when none was stored; stderr: " + w.stderrText);
    E2E_CHECK(w.stderrText.find("stopping after the capture being stored") != std::string::npos, "says it stops: " + w.stderrText);
    const auto end = OfEvent(Lines(e2e::ReadFile(dir + "\\events.ndjson")), "end");
    E2E_CHECK(end.size() == 1 && Field(end[0], "reason") == "interrupted", "the log ends: interrupted");
  } else {
    // Everything was stored before the Ctrl+C came (a fast Windows).
    E2E_CHECK(!e2e::IsWine(), "a drain to see under Wine; stderr: " + w.stderrText);
    E2E_EQ(w.Finish(60000), 0L, "exit code; stderr: " + w.stderrText);
  }
  RestartStoresEverything(dir, records);
}

// A spool record as scopectl writes it (little-endian fields, CRC-32 of
// the record before it).
std::string SpoolRecordOf(unsigned kind, unsigned sequence, unsigned count, const std::string& name,
                          const std::string& data) {
  std::string r;
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) r += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0x43455253u, 4), put(kind, 4), put(sequence, 4), put(count, 4);
  put(133000000000000000ull, 8);  // its take time: 2022-06-17
  put(kind == 1 ? g_format : 0, 4), put(name.size(), 4), put(data.size(), 4);
  r += name + data;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : r) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put(crc ^ 0xFFFFFFFFu, 4);
  return r;
}

// Misses a killed run counted, left in its spool with the captures after
// them, count in the next run's total: its stored captures include the
// killed run's, so stored + missed is still what was placed.
void WatchCountsTheMissesOfAnEarlierRun() {
  const std::string dir = Scratch("earlier-misses");
  RemoveFolder(dir);
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string spool = "SCOPESPL";
  spool += std::string("\x10\0\0\0\0\0\0\0", 8);
  spool += SpoolRecordOf(2, 0, 2, "", "") + SpoolRecordOf(1, 1, 0, kFormatName, Numbered(1));
  WriteBytes(dir + "\\watch.spool", spool);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(2)}}), "stage 2");
  const Result r = Run("watch \"" + dir + "\" --as bin --count 1");
  E2E_EQ(r.code, 0L, "exit code; stderr: " + r.err);
  E2E_EQ(e2e::ReadFile(dir + "\\" + CaptureName(1, "bin")), Numbered(1), "the spool's capture first");
  E2E_CHECK(r.err.find("missed 2 captures before capture-000001.bin") != std::string::npos, "said where: " + r.err);
  E2E_CHECK(ClosingLine(r.err).find("stored 2 captures, missed 2 in") != std::string::npos, "closing: " + r.err);
  const auto end = OfEvent(Lines(e2e::ReadFile(dir + "\\events.ndjson")), "end");
  E2E_CHECK(end.size() == 1 && Field(end[0], "missed") == "2", "the end event counts them");
  // Misses with no capture after them are said too.
  const std::string after = Scratch("earlier-misses-last");
  RemoveFolder(after);
  CreateDirectoryA(after.c_str(), nullptr);
  spool.resize(16);
  spool += SpoolRecordOf(1, 1, 0, kFormatName, Numbered(1)) + SpoolRecordOf(2, 0, 3, "", "");
  WriteBytes(after + "\\watch.spool", spool);
  const Result last = Run("watch \"" + after + "\" --as bin --idle 1");
  E2E_EQ(last.code, 7L, "idle; stderr: " + last.err);
  E2E_CHECK(last.err.find("missed 3 captures after capture-000001.bin") != std::string::npos, "said: " + last.err);
  // A kill after the capture's line, before the spool said so: the misses
  // before it were said with it, and are not said or counted again.
  const std::string said = Scratch("earlier-misses-said");
  RemoveFolder(said);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(1)}}), "stage 1");
  E2E_EQ(Run("watch \"" + said + "\" --as bin --count 1").code, 0L, "first capture");
  spool.resize(16);
  spool += SpoolRecordOf(2, 0, 2, "", "") + SpoolRecordOf(1, 1, 0, kFormatName, Numbered(1)) +
           SpoolRecordOf(2, 0, 1, "", "") + SpoolRecordOf(1, 2, 0, kFormatName, Numbered(2));
  WriteBytes(said + "\\watch.spool", spool);
  const Result again = Run("watch \"" + said + "\" --as bin --idle 1");
  E2E_CHECK(again.err.find("missed 2") == std::string::npos, "not said again: " + again.err);
  E2E_CHECK(ClosingLine(again.err).find("stored 1 capture, missed 1 in") != std::string::npos, "closing: " + again.err);
  // The gap after the earlier run's last capture names it.
  const auto missed = OfEvent(Lines(e2e::ReadFile(said + "\\events.ndjson")), "missed");
  E2E_CHECK(missed.size() == 1 && Field(missed[0], "count") == "1" && Field(missed[0], "after_sequence") == "1" &&
                Field(missed[0], "before_sequence") == "2",
            "one missed event, between 1 and 2");
}

// What a kill left (a capture without its line and forms) while a reader
// holds the index when the next watch starts: finished in the same run as
// soon as the index is free, its event marked recovered.
void WatchFinishesAnEarlierRunOnceTheIndexIsFree() {
  const std::string dir = Scratch("finish-later");
  RemoveFolder(dir);
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(1)}}), "stage 1");
  E2E_EQ(Run("watch \"" + dir + "\" --as bin,json --count 1").code, 0L, "first capture");
  WriteBytes(dir + "\\" + CaptureName(2, "bin"), Numbered(2));  // stored, never indexed
  const std::string index = dir + "\\index.csv";
  HANDLE reader = CreateFileA(index.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  E2E_CHECK(reader != INVALID_HANDLE_VALUE, "index held");
  Running w = Start("watch \"" + dir + "\" --as bin,json --count 1");
  E2E_CHECK(WaitForStderr(w, "is held by another program"), "says the index is held");
  CloseHandle(reader);
  const DWORD start = GetTickCount();
  while ((e2e::ReadLines(index).size() < 3 ||
          GetFileAttributesA((dir + "\\" + CaptureName(2, "json")).c_str()) == INVALID_FILE_ATTRIBUTES) &&
         GetTickCount() - start < e2e::Ms(20000) && !Ended(w, "finishing capture 2"))
    e2e::Pause(20);
  E2E_EQ(e2e::ReadLines(index).size(), std::size_t{3}, "capture 2's line, in the same run");
  E2E_CHECK(GetFileAttributesA((dir + "\\" + CaptureName(2, "json")).c_str()) != INVALID_FILE_ATTRIBUTES,
            "capture 2's form made in the same run");
  E2E_CHECK(e2e::PlaceOnClipboard({{g_format, Numbered(3)}}), "stage 3");
  E2E_EQ(w.Finish(30000), 0L, "exit code; stderr: " + w.stderrText);
  const auto lines = e2e::ReadLines(index);
  E2E_EQ(lines.size(), std::size_t{4}, "header and three lines");
  for (unsigned n = 1; n < lines.size(); ++n)
    E2E_EQ(lines[n].substr(0, lines[n].find(',')), std::to_string(n), "in order");
  const auto captured = OfEvent(Lines(e2e::ReadFile(dir + "\\events.ndjson")), "capture");
  E2E_EQ(captured.size(), std::size_t{3}, "a capture event for every index line");
  if (captured.size() == 3) {
    E2E_EQ(Field(captured[1], "sequence"), std::string("2"), "capture 2's event");
    E2E_EQ(Field(captured[1], "recovered"), std::string("true"), "marked recovered");
  }
}

const bool registered = e2e::RegisterScenarios(
    "Ctl",
    {
        {"ShowReportEqualsTheViewer", ShowReportEqualsTheViewer},
        {"ShowCsvAndJson", ShowCsvAndJson},
        {"KeepLeavesTheCaptureByteForByte", KeepLeavesTheCaptureByteForByte},
        {"SaveStoresTheWholeRecord", SaveStoresTheWholeRecord},
        {"SaveThatFailsPutsTheCaptureBack", SaveThatFailsPutsTheCaptureBack},
        {"WatchLogsAStreamAndContinuesNumbering", WatchLogsAStreamAndContinuesNumbering},
        {"InterruptEndsWatchCleanly", InterruptEndsWatchCleanly},
        {"WatchIntoAFolderThatDisappears", WatchIntoAFolderThatDisappears},
        {"WatchCountsWhatItMisses", WatchCountsWhatItMisses},
        {"WatchWaitsForAReaderOfTheIndex", WatchWaitsForAReaderOfTheIndex},
        {"TwoWatchesRefuse", TwoWatchesRefuse},
        {"WatchPutsTheFolderInOrder", WatchPutsTheFolderInOrder},
        {"PlotIsAWellFormedSvg", PlotIsAWellFormedSvg},
        {"MeasureFromAFileAndTheClipboard", MeasureFromAFileAndTheClipboard},
        {"MeasureLimitsGiveAVerdict", MeasureLimitsGiveAVerdict},
        {"PlotOfAMillionSamplesIsSmall", PlotOfAMillionSamplesIsSmall},
        {"OverlayOfAFewCaptures", OverlayOfAFewCaptures},
        {"ExitCodesForUsageAndLibrary", ExitCodesForUsageAndLibrary},
        {"WaitForACapture", WaitForACapture},
        {"CaptureHeldByAnotherProgramIsTakenAfterwards", CaptureHeldByAnotherProgramIsTakenAfterwards},
        {"NamesOutsideTheCodePage", NamesOutsideTheCodePage},
        {"WatchNdjsonLinesMatchTheFiles", WatchNdjsonLinesMatchTheFiles},
        {"WatchIdleEndsWith7", WatchIdleEndsWith7},
        {"WatchSeesTheApplicationGoAndComeBack", WatchSeesTheApplicationGoAndComeBack},
        {"WatchRotatesToTheNewestThree", WatchRotatesToTheNewestThree},
        {"WatchMinFreeAboveTheFreeSpace", WatchMinFreeAboveTheFreeSpace},
        {"WatchJudgesEachCapture", WatchJudgesEachCapture},
        {"WatchKilledWithABacklogLosesNothing", WatchKilledWithABacklogLosesNothing},
        {"SecondCtrlCLeavesTheRestInTheSpool", SecondCtrlCLeavesTheRestInTheSpool},
        {"WatchFinishesAnEarlierRunOnceTheIndexIsFree", WatchFinishesAnEarlierRunOnceTheIndexIsFree},
        {"WatchCountsTheMissesOfAnEarlierRun", WatchCountsTheMissesOfAnEarlierRun},
        {"StatsAndReportOfARun", StatsAndReportOfARun},
        {"MaskFromGoldenCaptures", MaskFromGoldenCaptures},
        {"TriggerSettingsWithEveryCapture", TriggerSettingsWithEveryCapture},
    },
    [] {
      g_format = RegisterClipboardFormatA(kFormatName);
      e2e::HelperWindow();
    });

}  // namespace
