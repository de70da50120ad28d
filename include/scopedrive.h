/*
 * scopedrive.h - the oscilloscope control library scopedrive.dll.
 *
 * scopedrive.dll sets the channel 1 trigger of a running VARNIK digital
 * oscilloscope application by finding its windows and sending them the
 * window messages a user's typing and clicking would cause:
 *   - the main window: the first top-level window whose title begins with
 *     "VARNIK digital oscilloscope"; in it the frame "  CH1" of class
 *     ThunderRT5Frame and in that the front button (ThunderRT5CommandButton
 *     captioned "/", "\" or "X");
 *   - the dialog "Device Ch1 setting" (class ThunderRT5Form) with its "Upd"
 *     button and its empty level text box (ThunderRT5TextBox), each the one
 *     lowest among the first three that lies less than 150 pixels below
 *     the dialog's top edge.
 * Nothing is sent unless every window an operation needs was found. Each
 * message gets at most 5 seconds; a message that is not handled ends the
 * operation with 0 and sends nothing more (a message that timed out may
 * still be handled later). The trace says why: the application is not
 * responding (hung: Windows does not wait for it), it did not answer within
 * the 5 seconds, the window is gone, or access was denied - what Windows
 * Vista and later answer when the application runs with higher rights
 * than the caller (as administrator): start the calling program as
 * administrator too.
 *
 * The main window: each SetTriggerFront looks for it afresh; when no window
 * has the title, it uses the one the last successful search found in this
 * process. That window is kept also after it changed its title (it is
 * still worked, as long as its "  CH1" frame and front button are there)
 * or closed (then its frame is not found, and the result is 0 until a
 * window with the title is there again). SetTriggerLevel does not use the
 * main window.
 *
 * Every decision is reported on the debug-string channel (the one
 * OutputDebugString writes; the library waits at most 100 ms a call for a
 * listener), each line beginning with "scopedrive: ".
 *
 * Every function uses the standard Windows calling convention (WINAPI,
 * __stdcall on 32-bit x86: the callee removes its argument) and is exported
 * by its undecorated name. Link with the import library
 * (libscopedrive.dll.a for MinGW, scopedrive.lib for the Microsoft linker),
 * or load the library at run time and look each name up with
 * GetProcAddress, using the names and pointer types below. A program
 * linked through the import library gets the library through Windows'
 * standard search (current directory and PATH included): keep
 * scopedrive.dll beside the program and start it from there, or load it
 * yourself by full path, as scopetrig.exe loads it from its own folder.
 *
 * Plain C; usable from C and C++.
 */
#ifndef SCOPEDRIVE_H
#define SCOPEDRIVE_H

#ifdef _WIN32
#include <windows.h>
#elif !defined(WINAPI)
#define WINAPI /* other platforms: only the names and types are of use */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The release this header belongs to (the library's version block says
 * the same). */
#define SCOPEDRIVE_VERSION "1.3.0"

/* The library's file name, as programs load it. */
#define SCOPEDRIVE_DLL_NAME "scopedrive.dll"

/* The export names, for GetProcAddress. */
#define SCOPEDRIVE_SETTRIGGERFRONT_NAME "SetTriggerFront"
#define SCOPEDRIVE_SETTRIGGERLEVEL_NAME "SetTriggerLevel"

/* Trigger fronts, by the caption of the front button that shows them. */
#define SCOPEDRIVE_FRONT_SLASH 1     /* "/" */
#define SCOPEDRIVE_FRONT_BACKSLASH 2 /* "\" */
#define SCOPEDRIVE_FRONT_X 3         /* "X" */

/* Presses the front button until it shows the wanted front (the low 8 bits
 * of front; the button steps "/" -> "\" -> "X" -> "/"). Returns 1 when the
 * button is there, also when no press was needed; 0 when the main window,
 * the frame or the button is missing, or the application stopped answering.
 * A front outside 1 to 3 is not refused: with f the low 8 bits and c the
 * front shown (1 to 3), the button is pressed f - c times, 3 more when
 * that is negative (f = 0 gives 3 - c presses, f = 10 with "/" shown nine),
 * and the result is 1. Pass only the three fronts above. */
int WINAPI SetTriggerFront(int front);

/* Writes the low 8 bits of level (0 to 255) as decimal text into the level
 * box and presses "Upd". Returns 1 when done; 0 when the dialog, the "Upd"
 * button or the empty level box is missing, or the application stopped
 * answering. */
int WINAPI SetTriggerLevel(int level);

/* Pointer types for callers that load the library at run time. Convert
 * what GetProcAddress returns through the generic function pointer type
 * void (*)(void): a direct cast from FARPROC warns under -Wextra
 * (-Wcast-function-type) in C and C++, the cast through void (*)(void)
 * compiles cleanly in both. With `library` loaded as said above:
 *
 *   SetTriggerLevelProc set_level = (SetTriggerLevelProc)(void (*)(void))
 *       GetProcAddress(library, SCOPEDRIVE_SETTRIGGERLEVEL_NAME);
 *   if (set_level == NULL)
 *       ... not the library this header describes: do not call ...
 *
 * In C++ the same with reinterpret_cast<SetTriggerLevelProc>(
 * reinterpret_cast<void (*)(void)>(GetProcAddress(...))). */
typedef int(WINAPI *SetTriggerFrontProc)(int front);
typedef int(WINAPI *SetTriggerLevelProc)(int level);

#ifdef __cplusplus
}
#endif

#endif /* SCOPEDRIVE_H */
