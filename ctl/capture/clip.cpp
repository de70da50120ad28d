#include "ctl/capture/clip.h"

#include <cstdlib>
#include <cstring>

#include "common/winbind.h"
#include "ctl/capture/store.h"
#include "ctl/console.h"
#include "include/scopeclip.h"

namespace ctl {

ClipLibrary::~ClipLibrary() {
  if (library_ != nullptr) FreeLibrary(library_);
}

bool ClipLibrary::Load(std::string* why) {
  library_ = scope::LoadLibraryByName(SCOPECLIP_DLL_NAME);
  if (library_ == nullptr) {
    *why = SCOPECLIP_DLL_NAME " cannot be loaded from scopectl's folder or the system folder (" +
           ErrorText(GetLastError()) + ")";
    return false;
  }
  for (const char* name : {SCOPECLIP_OPENCLIPBOARD_NAME, SCOPECLIP_CLIPBOARDFORMATNAME_NAME,
                           SCOPECLIP_READCLIPBOARD_NAME, SCOPECLIP_CLOSECLIPBOARD_NAME})
    if (Find(name, why) == nullptr) return false;
  return true;
}

FARPROC ClipLibrary::Find(const char* name, std::string* why) {
  FARPROC proc = GetProcAddress(library_, name);
  if (proc == nullptr) {
    scope::TraceMissingExport(library_, name);
    *why = std::string(SCOPECLIP_DLL_NAME " is not a usable library: it has no export ") + name;
  }
  return proc;
}

template <typename Proc>
Proc As(FARPROC p) {
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(p));
}

Take ClipLibrary::TakeCapture(int attempts, Capture* capture, std::string* why) {
  FARPROC open = Find(SCOPECLIP_OPENCLIPBOARD_NAME, why);
  if (open == nullptr) return Take::kLibrary;
  const std::int32_t size = As<OpenClipBoardProc>(open)(attempts);
  if (size < 0) return Take::kNone;
  // Holding from here on: every way out closes the clipboard.
  auto release = [&]() {
    std::string ignored;
    if (FARPROC close = Find(SCOPECLIP_CLOSECLIPBOARD_NAME, &ignored))
      As<CloseClipBoardProc>(close)();
  };
  FARPROC name = Find(SCOPECLIP_CLIPBOARDFORMATNAME_NAME, why);
  if (name == nullptr) {
    release();
    return Take::kLibrary;
  }
  char text[101] = "";
  capture->format = static_cast<std::uint32_t>(As<ClipBoardFormatNameProc>(name)(text, -1));
  text[100] = '\0';
  capture->formatName = text;
  FARPROC read = Find(SCOPECLIP_READCLIPBOARD_NAME, why);
  if (read == nullptr) {
    release();
    return Take::kLibrary;
  }
  capture->bytes = static_cast<std::uint8_t*>(std::calloc(size > 0 ? static_cast<std::size_t>(size) : 1, 1));
  if (capture->bytes == nullptr) {
    release();
    *why = "not enough memory for a capture of " + std::to_string(size) +
           " bytes: it stays on the clipboard";
    return Take::kMemory;
  }
  capture->size = size;
  As<ReadClipBoardProc>(read)(capture->bytes, size);
  return Take::kTaken;
}

namespace {

LRESULT CALLBACK OwnWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp);
WNDPROC g_extraProc = nullptr;

}  // namespace

HWND OwnWindow() {
  static HWND window = nullptr;
  if (window == nullptr) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "scopectl";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "scopectl", "scopectl", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             wc.hInstance, nullptr);
  }
  return window;
}

void SetOwnWindowHandler(WNDPROC proc) { g_extraProc = proc; }

namespace {

LRESULT CALLBACK OwnWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (g_extraProc != nullptr) return g_extraProc(w, m, wp, lp);
  return DefWindowProcA(w, m, wp, lp);
}

// Opens the clipboard for scopectl's window, trying for about a second
// while another program holds it.
bool OpenOwnClipboard() {
  for (int i = 0; i < 200; ++i) {
    if (OpenClipboard(OwnWindow())) return true;
    Sleep(5);
  }
  return false;
}

}  // namespace

bool ClipboardHeldByOther() {
  if (CountClipboardFormats() == 0) return false;
  // Opening and closing without a change leaves the clipboard as it was
  // and notifies nobody.
  if (!OpenClipboard(OwnWindow())) return true;
  CloseClipboard();
  return false;
}

PutBack PutBackOnClipboard(const Capture& capture, DWORD* sequence) {
  if (!OpenOwnClipboard()) return PutBack::kClipboardInUse;
  if (CountClipboardFormats() != 0) {
    CloseClipboard();
    return PutBack::kClipboardChanged;
  }
  // Empty already: emptying it again loses nothing and makes scopectl's
  // window its owner, which placing data needs.
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, capture.size > 0 ? static_cast<SIZE_T>(capture.size) : 1);
  void* p = memory != nullptr ? GlobalLock(memory) : nullptr;
  if (p == nullptr) {
    if (memory != nullptr) GlobalFree(memory);
    CloseClipboard();
    return PutBack::kFailed;
  }
  std::memcpy(p, capture.bytes, static_cast<std::size_t>(capture.size));
  GlobalUnlock(memory);
  if (SetClipboardData(capture.format, memory) == nullptr) {
    GlobalFree(memory);
    CloseClipboard();
    return PutBack::kFailed;
  }
  if (sequence != nullptr) *sequence = GetClipboardSequenceNumber();
  CloseClipboard();
  return PutBack::kPlaced;
}

std::string KeepInRecoveryFile(const Capture& capture, const std::string& folder) {
  char temp[MAX_PATH + 1] = "";
  std::string folders[2] = {folder, GetTempPathA(sizeof temp, temp) ? temp : ""};
  for (const std::string& dir : folders) {
    if (dir.empty()) continue;
    for (int n = 1; n < 1000; ++n) {
      const std::string path = JoinPath(dir, "scopectl-recovered-" + std::to_string(n) + ".bin");
      NewFile file;
      std::string error;
      if (!file.CreateAt(path, &error)) {
        if (file.lastError() == ERROR_FILE_EXISTS || file.lastError() == ERROR_ALREADY_EXISTS) continue;
        break;
      }
      if (file.Write(capture.bytes, static_cast<std::size_t>(capture.size)) && file.Close(&error))
        return path;
      file.Remove();
      break;
    }
  }
  return "";
}

void RescueCapture(const Capture& capture, const std::string& folder) {
  const PutBack put = PutBackOnClipboard(capture, nullptr);
  if (put == PutBack::kPlaced) {
    Message("the capture is back on the clipboard");
    return;
  }
  const char* why = put == PutBack::kClipboardChanged
                        ? "another program has placed something on the clipboard meanwhile, which stays there"
                    : put == PutBack::kClipboardInUse ? "the clipboard is held by another program"
                                                      : "the clipboard refused it";
  const std::string path = KeepInRecoveryFile(capture, folder);
  if (!path.empty())
    Message(std::string("the capture is not back on the clipboard (") + why + "); it is kept in " + path);
  else
    Message(std::string("the capture could not be put back on the clipboard (") + why +
            ") nor kept in a file: it is lost");
}

}  // namespace ctl
