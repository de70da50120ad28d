/*
 * saveclip.c - takes the capture that the oscilloscope application left on
 * the clipboard and stores its bytes in a file, through scopeclip.dll.
 *
 * Nothing is lost: the target file is not touched unless a capture was
 * taken; the bytes go to a temporary file beside it, which replaces the
 * target only once it is complete; when storing fails, the capture is put
 * back on the clipboard under its own format.
 *
 * Build it from the unpacked release folder:
 *   MinGW:      gcc examples\saveclip.c -Iinclude -Llib -lscopeclip -o saveclip.exe
 *   Microsoft:  cl examples\saveclip.c /Iinclude lib\scopeclip.lib user32.lib
 * Run it with scopeclip.dll in the same folder:
 *   saveclip capture.bin
 * Exit code 0: saved; 1: no capture on the clipboard (nothing touched);
 * 2: usage error, or the capture could not be stored (it is back on the
 * clipboard, or the message says that it could not be put back).
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scopeclip.h"

/* Writes the whole buffer to a new file and flushes it to the disk. */
static int write_file(const char *path, const unsigned char *data, int size)
{
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    int ok;
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    ok = WriteFile(f, data, (DWORD)size, &written, NULL) && written == (DWORD)size &&
         FlushFileBuffers(f);
    return CloseHandle(f) && ok;
}

/* Puts the capture back on the clipboard under its format. The clipboard
 * needs an owner window for that (SetClipboardData fails without one). */
static int put_back(int format, const unsigned char *data, int size)
{
    HWND owner = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size > 0 ? (SIZE_T)size : 1);
    int ok = 0;
    if (owner != NULL && memory != NULL && OpenClipboard(owner)) {
        memcpy(GlobalLock(memory), data, (size_t)size);
        GlobalUnlock(memory);
        EmptyClipboard();
        ok = SetClipboardData((UINT)format, memory) != NULL;
        CloseClipboard();
    }
    if (!ok && memory != NULL)
        GlobalFree(memory);
    if (owner != NULL)
        DestroyWindow(owner);
    return ok;
}

int main(int argc, char **argv)
{
    char name[100], temporary[MAX_PATH];
    int size, format;
    unsigned char *data;
    DWORD error;

    if (argc != 2 || strlen(argv[1]) + 16 > sizeof temporary) {
        fprintf(stderr, "usage: saveclip <file>\n");
        return 2;
    }
    sprintf(temporary, "%s.saveclip-tmp", argv[1]);

    size = OpenClipBoard(100); /* holds the clipboard when a capture is there */
    if (size < 0) {
        fprintf(stderr, "saveclip: no capture on the clipboard; %s not touched\n", argv[1]);
        return 1;
    }
    format = ClipBoardFormatName(name, (int)sizeof name - 1);
    data = (unsigned char *)malloc(size > 0 ? (size_t)size : 1);
    if (data == NULL) {
        CloseClipBoard(); /* let go; the capture stays on the clipboard */
        fprintf(stderr, "saveclip: not enough memory for %d bytes; the capture stays on "
                        "the clipboard\n", size);
        return 2;
    }
    ReadClipBoard(data, size); /* copies, empties and closes the clipboard */

    if (write_file(temporary, data, size) &&
        MoveFileExA(temporary, argv[1], MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        printf("saved %d bytes of format 0x%X (%s) to %s\n", size, (unsigned)format, name,
               argv[1]);
        free(data);
        return 0;
    }
    error = GetLastError();
    DeleteFileA(temporary);
    if (put_back(format, data, size))
        fprintf(stderr, "saveclip: cannot store the capture in %s (error %lu); the capture "
                        "is back on the clipboard\n", argv[1], (unsigned long)error);
    else
        fprintf(stderr, "saveclip: cannot store the capture in %s, and cannot put it back on "
                        "the clipboard\n", argv[1]);
    free(data);
    return 2;
}
