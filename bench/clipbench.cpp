// Clipboard hold time under Wine: how long the clipboard stays open while
// scopeclip.dll takes a 10000-byte capture (OpenClipBoard(100) returning a
// size, ClipBoardFormatName, ReadClipBoard; each export looked up by name
// before its call, as the viewer does), against a baseline that makes only
// the bare platform calls of the same take. Prints both medians and their
// ratio, and the cost of one trace line (the library writes one after the
// clipboard is closed, which the take includes).
// Usage: clipbench <folder with scopeclip.dll> [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchclock.h"

#include "common/debugchannel.h"
#include "include/scopeclip.h"

namespace {

HWND g_window;
UINT g_format;
char g_record[10000];

void Place() {
  OpenClipboard(g_window);
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof g_record);
  std::memcpy(GlobalLock(mem), g_record, sizeof g_record);
  GlobalUnlock(mem);
  SetClipboardData(g_format, mem);
  CloseClipboard();
}

double Now() { return NowMs() * 1e3; }  // microseconds

template <typename Proc>
Proc Export(HMODULE lib, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

double LibraryTake(HMODULE lib, char* buffer) {
  char name[51];
  const double start = Now();
  const int size = Export<OpenClipBoardProc>(lib, SCOPECLIP_OPENCLIPBOARD_NAME)(100);
  Export<ClipBoardFormatNameProc>(lib, SCOPECLIP_CLIPBOARDFORMATNAME_NAME)(name, 50);
  Export<ReadClipBoardProc>(lib, SCOPECLIP_READCLIPBOARD_NAME)(buffer, size < 10000 ? size : 10000);
  const double span = Now() - start;
  if (size != 10000 && size < 10000) std::printf("unexpected size %d\n", size);
  return span;
}

double BaselineTake(char* buffer) {
  char name[100];
  const double start = Now();
  OpenClipboard(nullptr);
  const UINT format = EnumClipboardFormats(0);
  HANDLE data = GetClipboardData(format);
  const SIZE_T size = GlobalSize(data);
  GetClipboardFormatNameA(format, name, sizeof name);
  void* p = GlobalLock(data);
  std::memcpy(buffer, p, size < 10000 ? size : 10000);
  GlobalUnlock(data);
  EmptyClipboard();
  CloseClipboard();
  return Now() - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: clipbench <folder with scopeclip.dll> [rounds]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 300;
  g_window = CreateWindowA("STATIC", "clipbench", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  g_format = RegisterClipboardFormatA("VARNIK Capture Record");
  for (int i = 0; i < 10000; ++i) g_record[i] = static_cast<char>(i * 7);
  HMODULE lib = LoadLibraryA((std::string(argv[1]) + "\\" SCOPECLIP_DLL_NAME).c_str());
  if (!lib) {
    std::printf("cannot load scopeclip.dll\n");
    return 1;
  }
  static char buffer[10000];
  std::vector<double> library, baseline;
  for (int i = 0; i < rounds; ++i) {  // interleaved, so drift affects both alike
    Place();
    library.push_back(LibraryTake(lib, buffer));
    Place();
    baseline.push_back(BaselineTake(buffer));
  }
  // The library writes one trace line after it has closed the clipboard;
  // the take above includes it, the hold does not. What one line costs
  // with nobody listening: the library's own channel writer, and
  // OutputDebugStringA for comparison.
  const char line[] = "scopeclip: capture of format 0xC0DE (found at attempt 1, 10000 bytes): "
                      "copied 10000 bytes (count 10000); clipboard emptied and closed";
  std::vector<double> own, system;
  for (int i = 0; i < rounds; ++i) {
    double start = Now();
    scope::DebugChannelWrite(line);
    own.push_back(Now() - start);
    start = Now();
    OutputDebugStringA(line);
    system.push_back(Now() - start);
  }
  std::printf("one trace line (nobody listening, written as the library writes it), median of "
              "%d: %.1f us (OutputDebugStringA "
              "%.1f us)\n", rounds, Median(own), Median(system));
  const double l = Median(library), b = Median(baseline);
  std::printf("clipboard hold, 10000-byte capture, median of %d: library %.1f us, baseline %.1f us, "
              "ratio %.2f\n", rounds, l, b, l / b);
  FreeLibrary(lib);
  return 0;
}
