/*
 * Starts the tools and the simulator as child processes, reads and closes their message boxes,
 * fills and inspects the clipboard, and reads their log files for the scenarios. Children are
 * launched suspended and pass through Adopt, which puts them into one job and into a list guarded
 * by a lock, from which EndStartedProcesses later ends the leftovers. The caller holds its own
 * process handle, which WaitExit or Kill closes and sets to null. Polling loops wait with Pause,
 * which keeps this thread's window messages moving, because a helper window of the thread owns the
 * clipboard. Time limits are mostly stretched through Ms for slow machines.
 */
#include "e2e_util.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scenario.h"
#include "sim/simlog.h"

namespace e2e {

// Records a non-fatal failure at the given place and returns, so callers must still leave their
// own state usable and return something sensible.
void Fail(const char* file, int line, const std::string& what) {
  ADD_FAILURE_AT(file, line) << what;
}

// Wine's ntdll exports this extra function and the one in Windows does not, so its presence tells
// the two apart.
bool IsWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// AddDllDirectory came to kernel32 together with the LOAD_LIBRARY_SEARCH_* flags, so finding the
// export shows that the flags work, whatever the Windows version.
bool HasRestrictedLibrarySearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  return kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr;
}

// Makes control and non-ASCII bytes visible for a failure message: a capital A followed by a byte
// of value 1 comes out as "A\x01" (2 chars). The count is that of the original string, not of the
// escaped or shortened text.
std::string Show(const std::string& s) {
  std::string out = "\"";
  // Unsigned, because a byte such as 0xE9 in a signed char would be widened to a negative number
  // and printed as FFFFFFE9.
  for (unsigned char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 32 || c >= 127) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else out += static_cast<char>(c);
  }
  // Measured on the escaped text: of 1000 characters the first and last 300 stay, so both ends of
  // a long report can still be compared.
  if (out.size() > 600) out = out.substr(0, 300) + " ... " + out.substr(out.size() - 300);
  return out + "\" (" + std::to_string(s.size()) + " chars)";
}


std::string ShowLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "\n    " + l;
  return s;
}

// A null library gives null without a failure of its own, since loading it is checked elsewhere; a
// loaded library without the export is reported by file name, and null still goes back to the
// caller.
void* ExportAddress(HMODULE library, const char* name) {
  void* address = library != nullptr ? reinterpret_cast<void*>(GetProcAddress(library, name)) : nullptr;
  if (address == nullptr && library != nullptr) {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(library, path, MAX_PATH);
    const char* file = std::strrchr(path, '\\');
    Fail(__FILE__, __LINE__, std::string(file ? file + 1 : path) + " has no export " + name +
                                 ": it is not the library the scenario expects");
  }
  return address;
}

// Waits about ms milliseconds while dispatching this thread's messages. A plain Sleep would leave
// the helper window deaf, and another program that empties the clipboard would wait for it. The
// time is taken as given, not scaled by Ms.
void Pause(DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    StopPoint();
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return;
    // Returns early when a message arrives; the loop then dispatches it and waits for the
    // remainder only.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
  }
}

// The factor is read once, at the first call, so later changes to the variable have no effect.
// Unset, zero, negative or non-numeric values count as 1; with a factor of 4, Ms(250) is 1000.
DWORD Ms(DWORD ms) {
  static const DWORD scale = [] {
    char v[16] = {0};
    GetEnvironmentVariableA("E2E_TIME_SCALE", v, sizeof v);
    const int n = atoi(v);
    return static_cast<DWORD>(n > 0 ? n : 1);
  }();
  return ms * scale;
}

namespace {

// Every process the kit started, until it has ended.
struct Started {
  HANDLE process;
  DWORD id;
  std::string name;
};
// The lock is never deleted, so it stays usable while static objects are being destroyed at the
// end of the program.
CRITICAL_SECTION* StartedLock() {
  static CRITICAL_SECTION* lock = [] {
    auto* l = new CRITICAL_SECTION;
    InitializeCriticalSection(l);
    return l;
  }();
  return lock;
}
// Touched only under StartedLock. Entries of ended processes stay until EndStartedProcesses takes
// the list.
std::vector<Started> g_started;

// A job that ends its processes when its last handle closes: when the kit
// ends in any way, what it started ends too. Null where the system does
// not allow it (the kit itself in a job that forbids nesting, before
// Windows 8).
HANDLE Job() {
  // Created at the first call and kept open on purpose: closing this handle earlier would end the
  // processes in the job.
  static HANDLE job = [] {
    HANDLE j = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // A job without the kill-on-close limit would not end anything, so it is given up and treated
    // like a job that could not be created.
    if (j != nullptr &&
        !SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(j);
      j = nullptr;
    }
    return j;
  }();
  return job;
}

// CreateProcessA with the process kept track of; false when it cannot start.
bool Launch(const std::string& exe, std::string cmd, const std::string& dir, BOOL inherit,
            DWORD flags, STARTUPINFOA* si, Process* p) {
  PROCESS_INFORMATION pi{};
  if (!StartRetryingInternalError([&] {
        // Suspended, so that the program runs no instruction before Adopt has put it into the job;
        // otherwise it could start children of its own outside it.
        return CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, inherit, flags | CREATE_SUSPENDED,
                              nullptr, dir.empty() ? nullptr : dir.c_str(), si, &pi);
      }))
    return false;
  *p = Adopt(pi, exe);
  return true;
}

}  // namespace

// Takes over both handles in pi: the thread handle is closed here and the process handle goes to
// the caller in the returned Process. The process is expected to be suspended and is set running
// here.
Process Adopt(const PROCESS_INFORMATION& pi, const std::string& exe) {
  if (Job() != nullptr) AssignProcessToJobObject(Job(), pi.hProcess);
  // The list gets a handle of its own, so that it stays valid after WaitExit or Kill has closed
  // the caller's. An open handle also keeps the system from giving the process id to another
  // process.
  HANDLE own = nullptr;
  DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &own, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  const std::size_t slash = exe.find_last_of("\\/");
  EnterCriticalSection(StartedLock());
  g_started.push_back({own, pi.dwProcessId, slash == std::string::npos ? exe : exe.substr(slash + 1)});
  LeaveCriticalSection(StartedLock());
  // Must come after the job and the list, so that a running process is already accounted for.
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return Process{pi.hProcess, pi.dwProcessId};
}

// A wait of 0 merely asks for the state: a timeout means that the process is still running.
std::vector<DWORD> RunningStartedIds() {
  std::vector<DWORD> ids;
  EnterCriticalSection(StartedLock());
  for (const Started& s : g_started)
    if (WaitForSingleObject(s.process, 0) == WAIT_TIMEOUT) ids.push_back(s.id);
  LeaveCriticalSection(StartedLock());
  return ids;
}

// Gives the started processes a common grace period, terminates those that outlast it and returns
// their names and ids. An empty result means that all ended by themselves.
std::vector<std::string> EndStartedProcesses(DWORD waitMs) {
  std::vector<std::string> ended;
  EnterCriticalSection(StartedLock());
  std::vector<Started> all;
  // The list is emptied under the lock but waited on outside it, so that other threads can go on
  // starting processes or asking for ids.
  all.swap(g_started);
  LeaveCriticalSection(StartedLock());
  const DWORD start = GetTickCount();
  for (Started& s : all) {
    const DWORD spent = GetTickCount() - start;
    // waitMs is shared, not granted to each: with 2000 ms and 1500 spent on the first process, the
    // second has 500 left. Once it is used up, the remaining ones are only polled.
    if (WaitForSingleObject(s.process, spent < waitMs ? waitMs - spent : 0) == WAIT_TIMEOUT) {
      TerminateProcess(s.process, 99);
      // TerminateProcess returns before the process is gone; its files may stay in use until this
      // wait ends.
      WaitForSingleObject(s.process, 5000);
      ended.push_back(s.name + " (process " + std::to_string(s.id) + ")");
    }
    CloseHandle(s.process);
  }
  return ended;
}

Process Start(const std::string& exe, const std::string& args, const std::string& dir) {
  // Quoted, so that a path with spaces remains one argument.
  std::string cmd = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  Process p;
  if (!Launch(exe, cmd, dir, FALSE, 0, &si, &p))
    Fail(__FILE__, __LINE__, "cannot start " + cmd + " error " + std::to_string(GetLastError()));
  return p;
}

// Collects standard output and standard error, mixed in the order written, in one string. Returns
// the exit code, or -1 when the pipe or the program cannot be started or the program does not end
// in time.
long RunConsole(const std::string& exe, const std::string& args, const std::string& dir,
                std::string* output) {
  output->clear();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return -1;
  // The child inherits the write end alone; the read end stays with this process.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  std::string cmd = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write;
  si.hStdError = write;
  Process p;
  const bool started = Launch(exe, cmd, dir, TRUE, CREATE_NO_WINDOW, &si, &p);
  // This copy has to go before reading begins: while any write handle is open the pipe does not
  // count as closed, and the loop below would run into its time limit.
  CloseHandle(write);
  if (!started) {
    CloseHandle(read);
    Fail(__FILE__, __LINE__, "cannot start " + cmd);
    return -1;
  }
  // Read what is there while handling this thread's messages (the program
  // may empty the clipboard that the helper window owns), until the pipe
  // is closed.
  const DWORD begin = GetTickCount();
  for (;;) {
    char buf[4096];
    DWORD available = 0, n = 0;
    if (!PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr)) break;  // closed
    // Read only when bytes are there, so the call cannot block and Pause gets its turn. The
    // leading :: selects the Windows function instead of this namespace's ReadFile, which takes a
    // path.
    if (available > 0 && ::ReadFile(read, buf, sizeof buf, &n, nullptr)) output->append(buf, n);
    else if (GetTickCount() - begin > Ms(30000)) break;
    else Pause(5);
  }
  CloseHandle(read);
  const long code = WaitExit(p);
  Kill(p);  // one that did not end in time (a no-op after its end)
  return code;
}

// After a normal end the handle is closed and set to null, so a second call returns -1. On a
// timeout it is left open, so that the caller can still pass the process to Kill.
long WaitExit(Process& p, DWORD timeoutMs) {
  if (p.process == nullptr) return -1;
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(p.process, 0) == WAIT_TIMEOUT) {
    if (GetTickCount() - start > Ms(timeoutMs)) return -1;
    Pause(10);
  }
  DWORD code = 0;
  GetExitCodeProcess(p.process, &code);
  CloseHandle(p.process);
  p.process = nullptr;
  return static_cast<long>(code);
}

void Kill(Process& p) {
  if (p.process == nullptr) return;
  TerminateProcess(p.process, 99);
  WaitForSingleObject(p.process, 5000);
  CloseHandle(p.process);
  p.process = nullptr;
}

namespace {
// Input and result of one FindBox pass; a pid of 0 accepts a box of any process.
struct BoxSearch {
  const char* title;
  DWORD pid;
  HWND found;
};
// Matches a visible dialog window (class #32770) by its exact title. Returning FALSE stops the
// enumeration at the first match.
BOOL CALLBACK FindBox(HWND w, LPARAM param) {
  auto* s = reinterpret_cast<BoxSearch*>(param);
  char cls[64] = {0}, text[256] = {0};
  GetClassNameA(w, cls, sizeof cls);
  GetWindowTextA(w, text, sizeof text);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (lstrcmpA(cls, "#32770") == 0 && lstrcmpA(text, s->title) == 0 &&
      (s->pid == 0 || s->pid == pid) && IsWindowVisible(w)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

// Searches before looking at the clock, so even a timeout of 0 makes one full search. Returns null
// when no box turns up in time.
HWND WaitForBox(const char* title, DWORD pid, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    BoxSearch s{title, pid, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&s));
    if (s.found) return s.found;
    if (GetTickCount() - start > Ms(timeoutMs)) return nullptr;
    Pause(20);
  }
}

std::string BoxText(HWND box) {
  // Asks for the length first and reads into a buffer of that size: a
  // WM_GETTEXT to another process with a buffer of a million characters
  // never returns under Wine 10. Both messages are bounded in time.
  HWND item = GetDlgItem(box, 0xFFFF);
  DWORD_PTR length = 0;
  if (item == nullptr ||
      !SendMessageTimeoutA(item, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, Ms(5000), &length))
    return "";
  // One more than the length, for the terminating null that WM_GETTEXT writes. For a text of 5
  // characters the buffer has 6, n comes back as 5, and the resize below drops the spare one.
  std::string text(length + 1, '\0');
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutA(item, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]),
                           SMTO_NORMAL, Ms(5000), &n))
    return "";
  text.resize(n < text.size() ? n : text.size() - 1);
  return text;
}

// Posted, not sent, so the caller does not wait for the other process; the box reacts as if OK had
// been pressed.
void DismissBox(HWND box) { PostMessageA(box, WM_COMMAND, IDOK, 0); }

// Waits for a box, reads its text and closes it. A missing box yields an ordinary string, so a
// comparison with the expected text fails and shows the reason.
std::string TakeBox(const char* title, DWORD pid, DWORD timeoutMs) {
  HWND box = WaitForBox(title, pid, timeoutMs);
  if (box == nullptr) return "<no box>";
  // The box is visible once its text is set; read again while it is empty
  // all the same (the bound only catches a box that never gets one).
  std::string text = BoxText(box);
  for (const DWORD start = GetTickCount(); text.empty() && IsWindow(box) && GetTickCount() - start < Ms(5000);) {
    Pause(20);
    text = BoxText(box);
  }
  DismissBox(box);
  // Wait until it is gone so that the next search cannot find it again.
  const DWORD start = GetTickCount();
  while (IsWindow(box) && GetTickCount() - start < Ms(5000)) Pause(20);
  return text;
}

// Success takes the whole waiting time, since the absence of a box is known only at its end.
bool NoBox(const char* title, DWORD pid, DWORD waitMs) {
  return WaitForBox(title, pid, waitMs) == nullptr;
}

// Each round looks for the box before it looks at the process, and stops at whichever comes first:
// the box or the exit.
bool NoBoxBeforeExit(const char* title, const Process& p) {
  bool box = false;
  WaitUntil([&] {
    box = WaitForBox(title, p.id, 0) != nullptr;
    return box || p.process == nullptr || WaitForSingleObject(p.process, 0) != WAIT_TIMEOUT;
  });
  return !box;
}

HWND HelperWindow() {
  // One per thread: a window lives only as long as the thread that made it.
  static HWND window = nullptr;
  static DWORD thread = 0;
  if (window == nullptr || thread != GetCurrentThreadId() || !IsWindow(window)) {
    window = CreateWindowA("STATIC", "e2e helper", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    thread = GetCurrentThreadId();
  }
  return window;
}

bool PlaceOnClipboard(const std::vector<std::pair<UINT, std::string>>& blocks) {
  // A real window is needed here: EmptyClipboard makes it the owner, and without an owner
  // SetClipboardData fails.
  if (!OpenClipboard(HelperWindow())) return false;
  EmptyClipboard();
  bool ok = true;
  for (const auto& [format, bytes] : blocks) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (mem == nullptr) {
      ok = false;
      continue;
    }
    void* p = GlobalLock(mem);
    memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(mem);
    // On success the memory belongs to the system and must not be freed here; on failure it is
    // still ours.
    if (SetClipboardData(format, mem) == nullptr) {
      GlobalFree(mem);
      ok = false;
    }
  }
  CloseClipboard();
  return ok;
}

bool ClearClipboard() {
  if (!OpenClipboard(HelperWindow())) return false;
  EmptyClipboard();
  CloseClipboard();
  return true;
}

// A clipboard that cannot be opened yields one impossible-looking entry instead of an empty list,
// so that it is not mistaken for an empty clipboard.
std::vector<UINT> ClipboardFormats() {
  std::vector<UINT> formats;
  if (!OpenClipboard(HelperWindow())) return {0xFFFFFFFF};
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f))
    formats.push_back(f);
  CloseClipboard();
  return formats;
}

std::vector<std::string> ReadLines(const std::string& path) {
  // Lines of any length: scopesim's PLACED lines carry a capture in
  // hexadecimal, thousands of characters.
  std::vector<std::string> lines;
  const std::string text = ReadFile(path);
  // A final newline adds no empty line, but blank lines in between are kept: "a\r\n\r\nb" gives
  // "a", "" and "b".
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(start, end - start);
    while (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    start = end + 1;
  }
  return lines;
}

std::wstring Widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.c_str(), static_cast<int>(s.size()), &out[0], n);
  return out;
}

// A file that does not exist yet reads as empty, which lets StartSim poll a log before scopesim
// has created it. Binary mode keeps the bytes unchanged.
std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

std::string StageFolder(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string folder = g_folders.scratch + "\\" + name;
  // Fails harmlessly when an earlier run left the folder; its files are then deleted below, so
  // that no old library is picked up by a program started there.
  CreateDirectoryA(folder.c_str(), nullptr);
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do DeleteFileA((folder + "\\" + found.cFileName).c_str());
    while (FindNextFileA(h, &found));
    FindClose(h);
  }
  for (const auto& [from, to] : files)
    if (!CopyFileA(from.c_str(), (folder + "\\" + to).c_str(), FALSE))
      Fail(__FILE__, __LINE__, "cannot copy " + from + " to " + folder);
  return folder;
}

std::string Env(const char* name) {
  char buf[32768];
  const DWORD got = GetEnvironmentVariableA(name, buf, sizeof buf);
  return got > 0 && got < sizeof buf ? std::string(buf, got) : std::string();
}

// Programs started while this object lives inherit the new value, because Launch passes no
// environment of its own.
ScopedEnv::ScopedEnv(const char* n, const std::string& value) : name(n) {
  char buf[32768];
  const DWORD got = GetEnvironmentVariableA(n, buf, sizeof buf);
  had = got > 0 && got < sizeof buf;
  if (had) old.assign(buf, got);
  SetEnvironmentVariableA(n, value.c_str());
}

// A null value removes the variable, which is how one that did not exist before disappears again.
ScopedEnv::~ScopedEnv() { SetEnvironmentVariableA(name.c_str(), had ? old.c_str() : nullptr); }

Recording::Recording(const std::string& p) : path(p), env("SCOPE_REC_LOG", p) {
  DeleteFileA(path.c_str());
}

// Places a fixture under the library's name first in the working directory, then in a PATH folder,
// with the program itself in a folder that lacks the library. Refusal shows as the program's own
// error box and an empty call record.
void CheckPlantedLibraryRefused(const char* program, const char* library, const char* fixture) {
  const std::string alone = StageFolder(std::string("alone-") + program,
                                        {{Tool(program), program}});
  const std::string planted = StageFolder(std::string("planted-") + library,
                                          {{g_folders.fixtures + "\\" + fixture, library}});
  const std::string exe = alone + "\\" + program;
  const std::string error = std::string("Error Open ") + library;
  Recording rec(g_folders.scratch + "\\planted-" + library + ".log");
  {
    Process p = Start(exe, "", planted);
    E2E_EQ(TakeBox("Error", p.id), error, "the working directory holds a " + std::string(library));
    E2E_EQ(WaitExit(p), 0L, "exit code");
  }
  E2E_LINES(rec.Calls(), std::vector<std::string>{}, "the planted library was never called");
  // The working directory is now the program's own folder, so PATH is the one place left that
  // offers the planted file.
  ScopedEnv path("PATH", planted + ";" + Env("PATH"));
  Process p = Start(exe, "", alone);
  if (HasRestrictedLibrarySearch()) {
    E2E_EQ(TakeBox("Error", p.id), error, "a PATH folder holds a " + std::string(library));
    E2E_EQ(WaitExit(p), 0L, "exit code");
    E2E_LINES(rec.Calls(), std::vector<std::string>{}, "the planted library was never called");
  } else {
    // Without LOAD_LIBRARY_SEARCH_* (XP, Vista and 7 without KB2533623) the
    // standard search still looks through PATH, as the guide says.
    E2E_CHECK(NoBox("Error", p.id, 1000), "the library on PATH is found");
    Kill(p);
    E2E_CHECK(!rec.Calls().empty(), "the library on PATH was used");
  }
}

std::vector<std::string> Sim::Received() const {
  std::vector<std::string> out;
  bool ready = false;
  for (auto& l : ReadLines(log)) {
    // Tested before the flag is updated, so the READY line itself is left out and the result
    // begins with the line after it.
    if (ready) out.push_back(l);
    ready |= l == simlog::kReady;
  }
  return out;
}

// Unlike Received, this looks at the whole log, including lines before READY, and keeps those that
// begin with one of the two prefixes.
std::vector<std::string> Sim::Applied() const {
  std::vector<std::string> out;
  for (const auto& l : ReadLines(log))
    if (l.rfind(simlog::kApplied, 0) == 0 || l.rfind(simlog::kDecoy, 0) == 0) out.push_back(l);
  return out;
}

namespace {

struct SimWindows {
  DWORD pid;
  std::vector<HWND> windows;
};

// Goes on to the end of the enumeration, since scopesim may have several top-level windows.
BOOL CALLBACK CollectSimWindow(HWND w, LPARAM param) {
  auto* s = reinterpret_cast<SimWindows*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == s->pid) s->windows.push_back(w);
  return TRUE;
}

// Waits until scopesim handles messages: right after it says READY it may
// still be drawing, and on a busy machine the tools' 5-second bound for one
// message would then end a scenario that has nothing to do with speed.
void WaitUntilAnswering(DWORD pid) {
  SimWindows found{pid, {}};
  EnumWindows(CollectSimWindow, reinterpret_cast<LPARAM>(&found));
  for (HWND w : found.windows) {
    // WM_NULL asks for nothing; a reply merely proves that the window's thread is handling
    // messages again.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, Ms(10000), &ignored);
  }
}

}  // namespace

// Looks for name anywhere in each module's full path, with upper and lower case distinguished. A
// process whose modules cannot be listed counts as not having it.
bool HasModule(HANDLE process, const char* name) {
  HMODULE modules[256];
  DWORD needed = 0;
  if (!EnumProcessModules(process, modules, sizeof modules, &needed)) return false;
  // needed describes all modules, even those that did not fit, so the second bound keeps the index
  // inside the array.
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 256; ++i) {
    char path[MAX_PATH];
    if (GetModuleFileNameExA(process, modules[i], path, MAX_PATH) && std::strstr(path, name)) return true;
  }
  return false;
}

// Each run gets a numbered log, deleted before the start, so an old READY cannot be taken for this
// one's. After a failure the Sim is still returned, and StopSim can be called on it.
Sim StartSim(const std::string& options) {
  static int run = 0;
  Sim s;
  s.log = g_folders.scratch + "\\sim" + std::to_string(++run) + ".log";
  DeleteFileA(s.log.c_str());
  s.process = Start(Tool("scopesim.exe"), "--log \"" + s.log + "\" " + options, g_folders.scratch);
  // READY wherever it stands: a scopesim told to copy at once may have
  // logged its first placements after it by the time the log is read.
  const auto ready = [&] {
    const auto lines = ReadLines(s.log);
    return std::find(lines.begin(), lines.end(), simlog::kReady) != lines.end();
  };
  const DWORD start = GetTickCount();
  while (!ready()) {
    // Looked at again after the end: READY may have come just before.
    if (s.process.process == nullptr ||
        (WaitForSingleObject(s.process.process, 0) != WAIT_TIMEOUT && !ready())) {
      DWORD code = 0;
      if (s.process.process != nullptr) GetExitCodeProcess(s.process.process, &code);
      Fail(__FILE__, __LINE__, "scopesim ended before it was ready, exit code " + std::to_string(code));
      return s;
    }
    if (GetTickCount() - start > Ms(20000)) {
      Fail(__FILE__, __LINE__, "scopesim did not start");
      return s;
    }
    Pause(20);
  }
  // A scopesim told to stop answering is left as it is.
  if (options.find("--hang-after-ms") == std::string::npos) WaitUntilAnswering(s.process.id);
  return s;
}

// Asks the main window to close as a user would, and terminates the process only if it has not
// ended within the scaled 15 seconds.
void StopSim(Sim& s) {
  HWND main = FindWindowA("ThunderRT5Form", simlog::kMainTitle);
  if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  if (WaitExit(s.process, 15000) == -1) Kill(s.process);
}

// A listener creates this named event, so being able to open it means that one exists. A listener
// of this program's own would count as well.
bool OtherDebugListener() {
  HANDLE ready = OpenEventA(SYNCHRONIZE, FALSE, "DBWIN_BUFFER_READY");
  if (ready == nullptr) return false;
  CloseHandle(ready);
  return true;
}

std::string Hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

namespace {
BOOL CALLBACK FirstApplicationMatch(HWND w, LPARAM param) {
  static const char kTitleStart[] = "VARNIK digital oscilloscope";
  char text[100] = {0};
  GetWindowTextA(w, text, sizeof text);
  // The size without the terminating null makes this a comparison of the beginning, so anything
  // may follow in the title.
  if (std::strncmp(text, kTitleStart, sizeof kTitleStart - 1) != 0) return TRUE;
  *reinterpret_cast<HWND*>(param) = w;
  return FALSE;
}
}  // namespace

// Returns the first match in the system's enumeration order, or null when no title matches.
HWND FirstApplicationWindow() {
  HWND first = nullptr;
  EnumWindows(FirstApplicationMatch, reinterpret_cast<LPARAM>(&first));
  return first;
}

}  // namespace e2e
