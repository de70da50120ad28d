// The baseline of trigbench: a bare console program of ours that makes the
// same window searches and sends the same messages as `scopectl level N`
// and `scopectl front F` (the front read back afterwards), with nothing
// else: no command table, no trace, no console handling.
// Usage: trigbare level N | trigbare front 1|2|3
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HWND g_main;

// Compares only the first 27 characters, so a title with a suffix also matches. Returning FALSE
// ends the enumeration at the first match; g_main stays null if there is none.
BOOL CALLBACK Match(HWND w, LPARAM) {
  char text[100] = "";
  GetWindowTextA(w, text, sizeof text);
  if (std::strncmp(text, "VARNIK digital oscilloscope", 27) != 0) return TRUE;
  g_main = w;
  return FALSE;
}

// True means the window handled the message in time, not that it accepted it: the message's own
// result is dropped.
bool Send(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  DWORD_PTR result;
  return SendMessageTimeoutA(w, m, wp, lp, SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000, &result) != 0;
}

bool Press(HWND w) {
  return Send(w, WM_SETFOCUS, 1, 0) && Send(w, BM_SETSTATE, 1, 0) && Send(w, WM_KILLFOCUS, 1, 0);
}

// Of the first three matching children, picks the one lowest on the screen whose top is still
// above limit: tops 40, 90 and 200 with limit 150 give 90. Null if none fits.
HWND InBand(HWND parent, const char* cls, const char* caption, LONG limit) {
  HWND previous = nullptr, chosen = nullptr;
  LONG top = -32768;
  for (int i = 0; i < 3; ++i) {
    HWND c = FindWindowExA(parent, previous, cls, caption);
    if (c == nullptr) break;
    RECT r{};
    GetWindowRect(c, &r);
    if (r.top > top && r.top < limit) chosen = c, top = r.top;
    previous = c;
  }
  return chosen;
}

int Level(int level) {
  HWND dialog = FindWindowA("ThunderRT5Form", "Device Ch1 setting");
  if (dialog == nullptr) return 11;
  RECT r{};
  GetWindowRect(dialog, &r);
  // GetWindowRect gives screen coordinates, so the limit is counted from the dialog's own top
  // edge.
  HWND upd = InBand(dialog, "ThunderRT5CommandButton", "Upd", r.top + 150);
  HWND box = InBand(dialog, "ThunderRT5TextBox", "", r.top + 150);
  if (upd == nullptr || box == nullptr) return 12;
  char text[8];
  // The mask wraps the level into 0 to 255: 300 becomes 44.
  std::snprintf(text, sizeof text, "%d", level & 0xFF);
  // The text goes in between gaining and losing focus, and Upd is pressed last; the first failed
  // send stops the chain.
  const bool ok = Send(box, WM_SETFOCUS, 1, 0) &&
                  Send(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) &&
                  Send(box, WM_KILLFOCUS, 1, 0) && Press(upd);
  return ok ? 0 : 13;
}

int Front(int front) {
  static const char* const kCaptions[4] = {nullptr, "/", "\\", "X"};
  EnumWindows(Match, 0);
  if (g_main == nullptr) return 10;
  HWND frame = FindWindowExA(g_main, nullptr, "ThunderRT5Frame", "  CH1");
  if (frame == nullptr) return 12;
  HWND button = nullptr;
  int current = 0;
  // The button's caption is the current front, so the caption that finds it also gives the state.
  for (int f = 1; f <= 3 && button == nullptr; ++f)
    if ((button = FindWindowExA(frame, nullptr, "ThunderRT5CommandButton", kCaptions[f]))) current = f;
  if (button == nullptr) return 12;
  if (current == front) return 0;
  // Each press is taken as one step round the cycle 1, 2, 3, 1. From 3 to 1, (1 - 3 + 3) % 3 is
  // one press; from 1 to 3 it is two.
  for (int presses = (front - current + 3) % 3; presses > 0; --presses)
    if (!Press(button)) return 13;
  char text[100] = "";
  GetWindowTextA(button, text, sizeof text);
  return std::strcmp(text, kCaptions[front]) == 0 ? 0 : 15;
}

}  // namespace

// The exit code is the only output: 0 for success, 2 for bad arguments, 10 and up for the step
// that failed.
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int n = std::atoi(argv[2]);
  if (!std::strcmp(argv[1], "level")) return Level(n);
  if (!std::strcmp(argv[1], "front") && n >= 1 && n <= 3) return Front(n);
  return 2;
}
