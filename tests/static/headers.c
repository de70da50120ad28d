/* Both contract headers compile as C (C89 comments, no C++ features) and
 * declare what they promise: built with -Wall -Wextra -Werror for both
 * Windows targets; tests/static/headers.cpp does the same as C++. The
 * lookup below is the headers' own example of a GetProcAddress cast: it
 * must compile without a warning (-Wcast-function-type). */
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

int scope_headers_lookup_c(HMODULE library)
{
    OpenClipBoardProc open_clip = (OpenClipBoardProc)(void (*)(void))
        GetProcAddress(library, SCOPECLIP_OPENCLIPBOARD_NAME);
    ClipBoardFormatNameProc name = (ClipBoardFormatNameProc)(void (*)(void))
        GetProcAddress(library, SCOPECLIP_CLIPBOARDFORMATNAME_NAME);
    ReadClipBoardProc read = (ReadClipBoardProc)(void (*)(void))
        GetProcAddress(library, SCOPECLIP_READCLIPBOARD_NAME);
    CloseClipBoardProc close = (CloseClipBoardProc)(void (*)(void))
        GetProcAddress(library, SCOPECLIP_CLOSECLIPBOARD_NAME);
    SetTriggerFrontProc set_front = (SetTriggerFrontProc)(void (*)(void))
        GetProcAddress(library, SCOPEDRIVE_SETTRIGGERFRONT_NAME);
    SetTriggerLevelProc set_level = (SetTriggerLevelProc)(void (*)(void))
        GetProcAddress(library, SCOPEDRIVE_SETTRIGGERLEVEL_NAME);
    return (open_clip != NULL) + (name != NULL) + (read != NULL) + (close != NULL) +
           (set_front != NULL) + (set_level != NULL);
}
