/* Both contract headers compile as C (C89 comments, no C++ features) and
 * declare what they promise: built with -Wall -Wextra -Werror for both
 * Windows targets; tests/static/headers.cpp does the same as C++. */
#include "scopeclip.h"
#include "scopedrive.h"
#include "scopeclip.h" /* include guards */

static OpenClipBoardProc open_proc = OpenClipBoard;
static ClipBoardFormatNameProc name_proc = ClipBoardFormatName;
static ReadClipBoardProc read_proc = ReadClipBoard;
static CloseClipBoardProc close_proc = CloseClipBoard;
static SetTriggerFrontProc front_proc = SetTriggerFront;
static SetTriggerLevelProc level_proc = SetTriggerLevel;
static const char *const names[] = {
    SCOPECLIP_DLL_NAME, SCOPECLIP_OPENCLIPBOARD_NAME, SCOPECLIP_CLIPBOARDFORMATNAME_NAME,
    SCOPECLIP_READCLIPBOARD_NAME, SCOPECLIP_CLOSECLIPBOARD_NAME, SCOPEDRIVE_DLL_NAME,
    SCOPEDRIVE_SETTRIGGERFRONT_NAME, SCOPEDRIVE_SETTRIGGERLEVEL_NAME};

int scope_headers_c(void)
{
    return (open_proc != 0) + (name_proc != 0) + (read_proc != 0) + (close_proc != 0) +
           (front_proc != 0) + (level_proc != 0) + (int)(sizeof names / sizeof names[0]) +
           SCOPEDRIVE_FRONT_SLASH + SCOPEDRIVE_FRONT_BACKSLASH + SCOPEDRIVE_FRONT_X;
}
