// The baseline of watchbench: a bare console program of ours that does what
// `scopectl watch DIR --count N` does for each capture with the plain
// platform calls and nothing else: the clipboard format listener; on each
// change OpenClipboard(NULL) (tried again while another program holds it),
// EnumClipboardFormats, GetClipboardData, GlobalSize, the format's name,
// copy, EmptyClipboard, CloseClipboard; the record written to a temporary
// file that is then renamed to DIR\capture-NNNNNN.bin (so it appears whole,
// as scopectl's do); one line appended to DIR\index.csv; one line on
// stdout. No library, no checks beyond what the calls need, no other forms.
// With --memory it only takes each capture into memory (a line on stdout
// a take, nothing stored): the most any watcher can take.
// Usage: watchbare DIR N [--memory]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kClipboardUpdate = 0x031D;  // WM_CLIPBOARDUPDATE
bool g_changed = true;                      // look once right after listening

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kClipboardUpdate) {
    g_changed = true;
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// Opened without a window, as scopeclip.dll opens it: emptying it then
// leaves no owner. (Emptying with a window would make this program the
// owner, and the next program to empty the clipboard would wait for it to
// handle WM_DESTROYCLIPBOARD: the producer would be held up while this
// program stores a capture and could never get ahead of it.)
bool Take(std::vector<char>* bytes, UINT* format, char* name, int nameSize) {
  bool open = false;
  for (int i = 0; i <= 10 && !(open = OpenClipboard(nullptr)); ++i) Sleep(1);
  if (!open) return false;
  *format = EnumClipboardFormats(0);
  HANDLE data = *format != 0 ? GetClipboardData(*format) : nullptr;
  const void* p = data != nullptr ? GlobalLock(data) : nullptr;
  if (p == nullptr) {
    CloseClipboard();
    return false;
  }
  bytes->assign(static_cast<const char*>(p), static_cast<const char*>(p) + GlobalSize(data));
  GlobalUnlock(data);
  GetClipboardFormatNameA(*format, name, nameSize);
  EmptyClipboard();
  CloseClipboard();
  return true;
}

bool Store(const std::string& dir, unsigned number, const std::vector<char>& bytes, UINT format,
           const char* name) {
  char file[32];
  std::snprintf(file, sizeof file, "capture-%06u.bin", number);
  const std::string target = dir + "\\" + file, temp = dir + "\\~" + file + ".tmp";
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(h);
  if (!ok || !MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
  SYSTEMTIME t;
  GetSystemTime(&t);
  char line[200];
  const int n = std::snprintf(line, sizeof line, "%u,%04d-%02d-%02dT%02d:%02d:%02d.%03dZ,%u,%u,%s\r\n",
                              number, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                              t.wMilliseconds, static_cast<unsigned>(bytes.size()), format, name);
  h = CreateFileA((dir + "\\index.csv").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool appended = WriteFile(h, line, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(h);
  std::fwrite(line, 1, static_cast<std::size_t>(n) - 2, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return appended;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const bool memoryOnly = argc == 4 && std::strcmp(argv[3], "--memory") == 0;
  std::vector<std::vector<char>> kept;
  const std::string dir = argv[1];
  const unsigned count = static_cast<unsigned>(std::atoi(argv[2]));
  CreateDirectoryA(dir.c_str(), nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "watchbare";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "watchbare", "watchbare", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                wc.hInstance, nullptr);
  using ListenerProc = BOOL(WINAPI*)(HWND);
  HMODULE user32 = GetModuleHandleA("user32.dll");
  auto add = reinterpret_cast<ListenerProc>(
      reinterpret_cast<void*>(GetProcAddress(user32, "AddClipboardFormatListener")));
  auto remove = reinterpret_cast<ListenerProc>(
      reinterpret_cast<void*>(GetProcAddress(user32, "RemoveClipboardFormatListener")));
  if (window == nullptr || add == nullptr || remove == nullptr || !add(window)) return 3;
  unsigned stored = 0;
  std::vector<char> bytes;
  char name[100];
  while (stored < count) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (!g_changed) {
      WaitMessage();
      continue;
    }
    g_changed = false;
    if (CountClipboardFormats() == 0) continue;
    UINT format = 0;
    name[0] = '\0';
    if (!Take(&bytes, &format, name, sizeof name)) continue;
    if (memoryOnly) {
      kept.push_back(bytes);
      std::printf("%u\n", ++stored);
      std::fflush(stdout);
      continue;
    }
    if (!Store(dir, stored + 1, bytes, format, name)) {
      remove(window);
      return 4;
    }
    ++stored;
  }
  remove(window);
  return 0;
}
