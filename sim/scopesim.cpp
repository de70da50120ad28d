// scopesim.exe: a substitute for the VARNIK digital oscilloscope
// application, for demos and end-to-end tests. It shows the windows the
// tools look for (main window, "  CH1" frame with the front button, the
// "Device Ch1 setting" dialog with "Upd" and the level box, plus decoys
// that only a wrong search would touch), acts on the messages the control
// library sends, draws a live waveform with its trigger, and can place a
// capture record of that waveform on the clipboard. It shares no code with
// the tools: it is the other side of their window and clipboard contracts.
//
// Sources: options.cpp (command line), usage_text.h (the usage text),
// usage.cpp (showing it), windows.cpp (classes, windows, decoys),
// controls.cpp (what the controls act on, and the log of simlog.h),
// waveform.cpp (drawing and the capture record).
#include <cstdlib>

#include "generated/buildversion.h"
#include "sim.h"
#include "simlog.h"

namespace sim {

const char* const kFronts[3] = {"/", "\\", "X"};
HINSTANCE g_instance;
HWND g_main, g_dialog, g_frontButton, g_box, g_status;
int g_front = 0, g_level = 128, g_phase = 0;
UINT g_format;

}  // namespace sim

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace sim;
  g_instance = instance;
  const char* refused = nullptr;
  const char* why = nullptr;
  switch (ParseOptions(__argc, __argv, &refused, &why)) {
    case Parsed::kHelp:
      ShowUsage(nullptr, nullptr);
      return 0;
    case Parsed::kVersion:
      ShowText("scopesim " SCOPE_BUILD_VERSION "\r\n", false);
      return 0;
    case Parsed::kRefused:
      ShowUsage(refused, why);
      return 2;
    case Parsed::kRun:
      break;
  }
  g_front = g_opt.front;
  g_level = g_opt.level;
  g_format = RegisterClipboardFormatA("VARNIK Capture Record");
  if (!RegisterFormClasses() || !RegisterControlClasses()) return 1;
  CreateWindows();
  StartFaults();
  if (g_opt.copy) CopyCapture();
  if (g_opt.copyEveryMs) SetTimer(g_main, kStreamTimer, g_opt.copyEveryMs, nullptr);
  Log("%s", simlog::kReady);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
