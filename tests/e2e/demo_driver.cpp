// The demo, driven from inside Wine: runs the substitute oscilloscope
// application, sets a level and a front through the trigger console, takes
// a capture from the application to the viewer, logs a stream of captures
// with scopectl watch, and saves screenshots (BMP), the report text and
// watch's files along the way.
// Usage: demo_driver <dist folder> <output folder>
#include <windows.h>

#include <cstdio>
#include <string>

#include "e2e_util.h"
#include "prompt.h"
#include "sim/simlog.h"

namespace {

std::string g_dist, g_out;

// Saves the whole screen as a 24-bit BMP.
void Snap(const char* name) {
  Sleep(400);  // let windows finish painting
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const DWORD stride = (w * 3 + 3) & ~3u, size = stride * h;
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + size;
  const std::string path = g_out + "\\" + name + ".bmp";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(&fh, sizeof fh, 1, f);
    std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
    std::fwrite(bits, 1, size, f);
    std::fclose(f);
  }
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  std::printf("  screenshot %s\n", name);
}

// scopectl watch logs a stream of 10 captures from scopesim (one every
// 200 ms) into <out>\watch in every form; its stdout and stderr go to
// watch-stdout.txt and watch-stderr.txt beside it.
bool WatchStream() {
  std::printf("scopectl watch on a stream of 10 captures from the application\n");
  const std::string dir = g_out + "\\watch";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto output = [&](const char* name) {
    return CreateFileA((g_out + "\\" + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE out = output("watch-stdout.txt"), err = output("watch-stderr.txt");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::string cmd = "\"" + g_dist + "\\scopectl.exe\" watch \"" + dir + "\" --count 10 --as bin,csv,json,svg";
  const BOOL started = e2e::StartRetryingInternalError([&] {
    return CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                          g_dist.c_str(), &si, &pi);
  });
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    std::printf("cannot start %s\n", cmd.c_str());
    return false;
  }
  CloseHandle(pi.hThread);
  e2e::Process watch{pi.hProcess, pi.dwProcessId};
  // scopectl makes the folder right before it starts listening; a capture
  // placed in between is taken when it first looks.
  for (int i = 0; i < 1500 && GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
  if (GetFileAttributesA(dir.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::printf("scopectl watch did not start\n");
    e2e::Kill(watch);
    return false;
  }
  e2e::Process stream = e2e::Start(g_dist + "\\scopesim.exe", "--no-dialog --copy-every 200 --copy-count 10", g_dist);
  HWND main = nullptr;
  for (int i = 0; i < 500 && !main; ++i, Sleep(20)) main = FindWindowA("ThunderRT5Form", simlog::kMainTitle);
  const long code = e2e::WaitExit(watch, 60000);
  if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  if (e2e::WaitExit(stream) == -1) e2e::Kill(stream);
  if (code != 0) {
    std::printf("scopectl watch ended with %ld\n", code);
    if (code == -1) e2e::Kill(watch);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  g_dist = argv[1];
  g_out = argv[2];
  std::printf("starting the substitute oscilloscope application\n");
  e2e::Process sim = e2e::Start(g_dist + "\\scopesim.exe", "", g_dist);
  HWND main = nullptr;
  for (int i = 0; i < 500 && !main; ++i, Sleep(20)) main = FindWindowA("ThunderRT5Form", simlog::kMainTitle);
  if (!main) return 1;
  Snap("01-scopesim-start");

  std::printf("trigger console: level 200, then front \\, then C\n");
  e2e::Process trig = e2e::Start(g_dist + "\\scopetrig.exe", "", g_dist);
  HWND d = e2e::WaitPrompt(trig);
  if (!d) return 1;
  e2e::Type(d, "200");
  Snap("02-console-level-200");
  e2e::Answer(d, nullptr, e2e::How::Enter);
  d = e2e::WaitPrompt(trig, d);
  Snap("03-scopesim-level-200");
  e2e::Type(d, "\\");
  Snap("04-console-front");
  e2e::Answer(d, nullptr, e2e::How::Enter);
  d = e2e::WaitPrompt(trig, d);
  Snap("05-scopesim-front");
  e2e::Type(d, "C");
  e2e::Answer(d, nullptr, e2e::How::Enter);
  e2e::WaitExit(trig);

  std::printf("copying a capture in the application and viewing it\n");
  HWND copy = FindWindowExA(main, nullptr, "Button", "Copy capture");
  SendMessageA(copy, BM_CLICK, 0, 0);
  Sleep(300);
  e2e::Process view = e2e::Start(g_dist + "\\scopeview.exe", "", g_dist);
  HWND box = e2e::WaitForBox("Clip Board Data", view.id);
  if (!box) return 1;
  Sleep(300);
  const std::string report = e2e::BoxText(box);
  if (FILE* f = std::fopen((g_out + "\\report.txt").c_str(), "wb")) {
    std::fwrite(report.data(), 1, report.size(), f);
    std::fclose(f);
  }
  Snap("06-report");
  e2e::DismissBox(box);
  e2e::WaitExit(view);
  PostMessageA(main, WM_CLOSE, 0, 0);
  e2e::WaitExit(sim);
  if (!WatchStream()) return 1;
  std::printf("done\n");
  return 0;
}
