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
 * Holding closes the clipboard and leaves the capture on it, but only
 * when that happens on the thread that opened it: the clipboard belongs
 * to that thread, and unloading on another one leaves it held until that
 * thread closes it or ends (the trace says so, naming both threads). Every
 * decision is reported on the debug-string channel (the one
 * OutputDebugString writes; the library waits at most 100 ms a call for a
 * listener), each line beginning with "scopeclip: ".
 *
 * Every function uses the standard Windows calling convention (WINAPI,
 * __stdcall on 32-bit x86: the callee removes its arguments) and is
 * exported by its undecorated name. Link with the import library
 * (libscopeclip.dll.a for MinGW, scopeclip.lib for the Microsoft linker),
 * or load the library at run time and look each name up with
 * GetProcAddress, using the names and pointer types below.
 *
 * Where the library is looked for: a program linked through the import
 * library gets it through Windows' standard search, which includes the
 * current directory (unless SafeDllSearchMode moves it down the list) and
 * the PATH folders. Keep scopeclip.dll beside the program, start the
 * program from its own folder, or load the library yourself with
 * LoadLibraryExA(full path of the program's folder + "\\scopeclip.dll")
 * (or with LOAD_LIBRARY_SEARCH_APPLICATION_DIR where Windows offers it),
 * as scopeview.exe does.
 *
 * The capture record (what ReadClipBoard copies; saveclip stores it as it
 * is): a 36-byte header, then one unsigned byte per sample. The byte order
 * is mixed: smpLen and smpTrig are big-endian, the floats and the two mode
 * words little-endian.
 *
 *   offset width type              order   field       the viewer shows
 *   0      6     6 characters      -       Label       Label='...' (a zero byte is no character)
 *   6      1     signed 8-bit      -       AtrLen      AtrLen=<decimal>
 *   7      1     signed 8-bit      -       smpGrid     smpGrid=<decimal>
 *   8      2     signed 16-bit     big     smpLen      smpLen=<decimal>
 *   10     2     signed 16-bit     big     smpTrig     smpTrig=<decimal>
 *   12     4     IEEE 754 float    little  dT          dT=<9 decimals>
 *   16     4     IEEE 754 float    little  Delay       Delay=<9 decimals>
 *   20     4     IEEE 754 float    little  Attenuator  Attenuator=<3 decimals>
 *   24     4     IEEE 754 float    little  AmpRange    AmpRange=<3 decimals>
 *   28     4     IEEE 754 float    little  AmpMid      AmpMid=<3 decimals>
 *   32     2     signed 16-bit     little  DigMode     DigMode=0b<8 binary digits>
 *   34     2     signed 16-bit     little  ChanMode    ChanMode=0b<8 binary digits>
 *   36     n     unsigned 8-bit    -       samples     <index>:<value>, one per byte
 *
 * smpLen does not count the samples: their number is the record's size
 * minus 36. The viewer shows the first 10000 bytes of a record at most; a
 * record shorter than 36 bytes reads as zeros where it ends.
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

/* The release this header belongs to (the library's version block says
 * the same). */
#define SCOPECLIP_VERSION "1.3.0"

/* The size of the capture record's header; the samples follow it. */
#define SCOPECLIP_HEADER_SIZE 36

/* The library's file name, as programs load it. */
#define SCOPECLIP_DLL_NAME "scopeclip.dll"

/* The export names, for GetProcAddress. */
#define SCOPECLIP_OPENCLIPBOARD_NAME "OpenClipBoard"
#define SCOPECLIP_CLIPBOARDFORMATNAME_NAME "ClipBoardFormatName"
#define SCOPECLIP_READCLIPBOARD_NAME "ReadClipBoard"
#define SCOPECLIP_CLOSECLIPBOARD_NAME "CloseClipBoard"

/* Looks for a capture, attempts + 1 times with Sleep(1) between them (none
 * when attempts is negative). On Windows Sleep(1) lasts a timer tick, 15.6
 * ms by default, so OpenClipBoard(100) without a capture takes about 1.6 s
 * (about 0.15 s while some program has set the timer to 1 ms). Found: returns its size in bytes (0 or more) and the library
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

/* Pointer types for callers that load the library at run time. Convert
 * what GetProcAddress returns through the generic function pointer type
 * void (*)(void): a direct cast from FARPROC warns under -Wextra
 * (-Wcast-function-type) in C and C++, the cast through void (*)(void)
 * compiles cleanly in both. With `library` loaded as said above:
 *
 *   OpenClipBoardProc open_clip = (OpenClipBoardProc)(void (*)(void))
 *       GetProcAddress(library, SCOPECLIP_OPENCLIPBOARD_NAME);
 *   if (open_clip == NULL)
 *       ... not the library this header describes: do not call ...
 *
 * In C++ the same with reinterpret_cast<OpenClipBoardProc>(
 * reinterpret_cast<void (*)(void)>(GetProcAddress(...))). */
typedef int(WINAPI *OpenClipBoardProc)(int attempts);
typedef int(WINAPI *ClipBoardFormatNameProc)(char *buffer, int max);
typedef int(WINAPI *ReadClipBoardProc)(void *buffer, int count);
typedef int(WINAPI *CloseClipBoardProc)(void);

#ifdef __cplusplus
}
#endif

#endif /* SCOPECLIP_H */
