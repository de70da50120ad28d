/*
 * saveclip.c - takes the capture that the oscilloscope application left on
 * the clipboard and stores its bytes in a file, through scopeclip.dll.
 *
 * Nothing is lost, and nothing that belongs to someone else is touched:
 *   - the target file is not touched unless a capture was taken;
 *   - the bytes go to a new temporary file beside the target first, which
 *     replaces the target only once it is complete. Its name is one that no
 *     file has: it is created with CREATE_NEW, which refuses any name that
 *     is taken (a file, a folder, a hard link), and then the next name is
 *     tried, so an existing file is never opened for writing;
 *   - when storing fails, the capture goes back on the clipboard only if the
 *     clipboard is still empty, as saveclip left it. When something was
 *     copied meanwhile (or another program holds the clipboard), the
 *     clipboard is left alone and the capture goes to a new recovery file,
 *     beside the target or else in the temporary folder; the message names
 *     it.
 *
 * Build it from the unpacked release folder:
 *   MinGW:      gcc examples\saveclip.c -Iinclude -Llib -lscopeclip -o saveclip.exe
 *   Microsoft:  cl examples\saveclip.c /Iinclude lib\scopeclip.lib user32.lib
 * Run it with scopeclip.dll in the same folder:
 *   saveclip capture.bin
 * Exit code 0: saved; 1: no capture on the clipboard (nothing touched);
 * 2: usage error, or the capture could not be stored (the message says
 * where it is: back on the clipboard or in a recovery file, or that it is
 * lost when neither was possible).
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scopeclip.h"

/* Creates a new file named <prefix>-<process id>-<n><suffix>, with the
 * first n whose name is free, and writes the whole buffer to it, flushed
 * to the disk. Returns 1 with the file's name in name; otherwise 0 with
 * the reason in why, and no file left behind. */
static int write_new_file(const char *prefix, const char *suffix,
                          const unsigned char *data, int size, char *name, char *why)
{
    HANDLE f = INVALID_HANDLE_VALUE;
    DWORD done = 0, written, error = 0;
    unsigned n;
    int ok = 1;

    for (n = 0; n < 100 && f == INVALID_HANDLE_VALUE; n++) {
        sprintf(name, "%s-%lu-%u%s", prefix, (unsigned long)GetCurrentProcessId(), n, suffix);
        f = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        error = GetLastError();
        if (f == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS && GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
            sprintf(why, "cannot create %s: error %lu", name, (unsigned long)error);
            return 0; /* not a taken name: another name will not help */
        }
    }
    if (f == INVALID_HANDLE_VALUE) {
        sprintf(why, "100 names like %s are taken", name);
        return 0;
    }
    while (ok && done < (DWORD)size) {
        written = 0;
        ok = WriteFile(f, data + done, (DWORD)size - done, &written, NULL);
        error = ok ? ERROR_DISK_FULL : GetLastError(); /* a write that takes nothing: full */
        ok = ok && written > 0;
        done += written;
    }
    if (!ok)
        sprintf(why, "wrote %lu of %d bytes to %s: error %lu", (unsigned long)done, size, name,
                (unsigned long)error);
    else if (!FlushFileBuffers(f)) {
        sprintf(why, "cannot flush %s to the disk: error %lu", name, (unsigned long)GetLastError());
        ok = 0;
    }
    if (!CloseHandle(f) && ok) {
        sprintf(why, "cannot close %s: error %lu", name, (unsigned long)GetLastError());
        ok = 0;
    }
    if (!ok)
        DeleteFileA(name); /* the file this call created, incomplete */
    return ok;
}

/* Puts the capture back on the clipboard under its format, but only onto
 * an empty clipboard: anything else on it was copied after saveclip took
 * the capture and must stay. The clipboard needs an owner window for that
 * (SetClipboardData fails without one). */
static int put_back(int format, const unsigned char *data, int size)
{
    HWND owner = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size > 0 ? (SIZE_T)size : 1);
    int ok = 0;
    if (owner != NULL && memory != NULL && OpenClipboard(owner)) {
        if (CountClipboardFormats() == 0) {
            memcpy(GlobalLock(memory), data, (size_t)size);
            GlobalUnlock(memory);
            EmptyClipboard(); /* it is empty: this only makes owner its owner */
            ok = SetClipboardData((UINT)format, memory) != NULL;
        }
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
    char name[100], prefix[MAX_PATH], temporary[MAX_PATH], kept[MAX_PATH];
    char why[2 * MAX_PATH], ignored[2 * MAX_PATH];
    int size, format;
    unsigned char *data;

    /* Room for the names made from the target's: ".saveclip-<id>-<n>.recovered". */
    if (argc != 2 || strlen(argv[1]) + 40 > sizeof temporary) {
        fprintf(stderr, "usage: saveclip <file> (a path of at most %d characters)\n",
                (int)sizeof temporary - 40);
        return 2;
    }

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

    sprintf(prefix, "%s.saveclip", argv[1]);
    if (write_new_file(prefix, ".tmp", data, size, temporary, why)) {
        if (MoveFileExA(temporary, argv[1], MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            printf("saved %d bytes of format 0x%X (%s) to %s\n", size, (unsigned)format, name,
                   argv[1]);
            free(data);
            return 0;
        }
        sprintf(why, "cannot replace it: error %lu", (unsigned long)GetLastError());
        DeleteFileA(temporary);
    }

    fprintf(stderr, "saveclip: cannot store the capture in %s (%s); ", argv[1], why);
    if (put_back(format, data, size)) {
        fprintf(stderr, "the capture is back on the clipboard\n");
    } else {
        /* Beside the target, else in the temporary folder (the target's
         * disk may be the one that is full). */
        int saved = write_new_file(prefix, ".recovered", data, size, kept, ignored);
        if (!saved) {
            DWORD length = GetTempPathA(MAX_PATH - 40, prefix);
            if (length > 0 && length < MAX_PATH - 40) {
                strcat(prefix, "saveclip");
                saved = write_new_file(prefix, ".recovered", data, size, kept, ignored);
            }
        }
        fprintf(stderr, "the clipboard is no longer empty as saveclip left it (something was "
                        "copied meanwhile), or another program holds it: it is left as it is");
        if (saved)
            fprintf(stderr, ", and the capture is kept in %s\n", kept);
        else
            fprintf(stderr, "; the capture cannot be kept in a file either: it is lost\n");
    }
    free(data);
    return 2;
}
