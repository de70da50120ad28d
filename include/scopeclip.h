/*
 * scopeclip.h - the clipboard access library scopeclip.dll.
 *
 * scopeclip.dll takes a capture record that the oscilloscope application
 * placed on the Windows clipboard under a registered format (identifiers
 * 0xC000 to 0xCFFF, and only when that format is the first one on the
 * clipboard). It holds the clipboard open while the caller asks for the
 * capture's size and format, then copies the bytes out and empties the
 * clipboard.
 *
 * States: the library is Idle after loading. OpenClipBoard that finds a
 * capture makes it Holding: the clipboard stays open (no other program can
 * use it) until ReadClipBoard, CloseClipBoard or unloading the library.
 * All calls of one cycle must come from one thread. Unloading while
 * Holding closes the clipboard and leaves the capture on it. Every
 * decision is reported on the debug-string channel (OutputDebugString),
 * each line beginning with "scopeclip: ".
 *
 * Every function uses the standard Windows calling convention (WINAPI,
 * __stdcall on 32-bit x86: the callee removes its arguments) and is
 * exported by its undecorated name. Link with the import library
 * (libscopeclip.dll.a for MinGW, scopeclip.lib for the Microsoft linker),
 * or load the library at run time and look each name up with
 * GetProcAddress, using the names and pointer types below.
 *
 * Plain C; usable from C and C++.
 */
#ifndef SCOPECLIP_H
#define SCOPECLIP_H

#ifdef _WIN32
#include <windows.h>
#elif !defined(WINAPI)
#define WINAPI /* other platforms: only the names and types are of use */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's file name, as programs load it. */
#define SCOPECLIP_DLL_NAME "scopeclip.dll"

/* The export names, for GetProcAddress. */
#define SCOPECLIP_OPENCLIPBOARD_NAME "OpenClipBoard"
#define SCOPECLIP_CLIPBOARDFORMATNAME_NAME "ClipBoardFormatName"
#define SCOPECLIP_READCLIPBOARD_NAME "ReadClipBoard"
#define SCOPECLIP_CLOSECLIPBOARD_NAME "CloseClipBoard"

/* Looks for a capture, attempts + 1 times 1 ms apart (none when attempts is
 * negative). Found: returns its size in bytes (0 or more) and the library
 * is Holding. Otherwise returns -1 and stays Idle, the clipboard untouched.
 * While already Holding: returns -1 and changes nothing. */
int WINAPI OpenClipBoard(int attempts);

/* Holding: writes the capture format's registered name into buffer (at most
 * max characters, then a zero byte; a negative max writes the whole name,
 * at most 99 characters) and returns the format identifier. Idle: writes
 * one zero byte and returns -1. buffer needs max + 1 bytes (100 when max is
 * negative). */
int WINAPI ClipBoardFormatName(char *buffer, int max);

/* Holding: copies the first min(count, size) bytes of the capture into
 * buffer (nothing when count <= 0; bytes behind them are left as they
 * were), empties the clipboard, closes it and goes Idle. Idle: does
 * nothing. Returns 0 always. */
int WINAPI ReadClipBoard(void *buffer, int count);

/* Holding: closes the clipboard and leaves the capture on it; Idle. Idle:
 * does nothing. Returns 0 always. */
int WINAPI CloseClipBoard(void);

/* Pointer types for callers that load the library at run time. */
typedef int(WINAPI *OpenClipBoardProc)(int attempts);
typedef int(WINAPI *ClipBoardFormatNameProc)(char *buffer, int max);
typedef int(WINAPI *ReadClipBoardProc)(void *buffer, int count);
typedef int(WINAPI *CloseClipBoardProc)(void);

#ifdef __cplusplus
}
#endif

#endif /* SCOPECLIP_H */
