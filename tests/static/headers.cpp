// Both contract headers compile as C++: the declarations have C linkage and
// the pointer types are those of the functions; the headers' GetProcAddress
// cast compiles without a warning (-Wcast-function-type), as a C-style cast
// and as reinterpret_cast.
#include <type_traits>

#include "scopeclip.h"
#include "scopedrive.h"

static_assert(std::is_same_v<decltype(&OpenClipBoard), OpenClipBoardProc>);
static_assert(std::is_same_v<decltype(&ClipBoardFormatName), ClipBoardFormatNameProc>);
static_assert(std::is_same_v<decltype(&ReadClipBoard), ReadClipBoardProc>);
static_assert(std::is_same_v<decltype(&CloseClipBoard), CloseClipBoardProc>);
static_assert(std::is_same_v<decltype(&SetTriggerFront), SetTriggerFrontProc>);
static_assert(std::is_same_v<decltype(&SetTriggerLevel), SetTriggerLevelProc>);
static_assert(SCOPEDRIVE_FRONT_SLASH == 1 && SCOPEDRIVE_FRONT_BACKSLASH == 2 &&
              SCOPEDRIVE_FRONT_X == 3);

extern "C" int scope_headers_c(void);
int scope_headers_cpp() { return scope_headers_c(); }

int scope_headers_lookup_cpp(HMODULE library) {
  auto open_clip = (OpenClipBoardProc)(void (*)(void))
      GetProcAddress(library, SCOPECLIP_OPENCLIPBOARD_NAME);
  auto set_level = reinterpret_cast<SetTriggerLevelProc>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(library, SCOPEDRIVE_SETTRIGGERLEVEL_NAME)));
  auto set_front = reinterpret_cast<SetTriggerFrontProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, SCOPEDRIVE_SETTRIGGERFRONT_NAME)));
  return (open_clip != nullptr) + (set_level != nullptr) + (set_front != nullptr);
}
