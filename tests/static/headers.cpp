// Both contract headers compile as C++: the declarations have C linkage and
// the pointer types are those of the functions.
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
