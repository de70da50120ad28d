/*
 * saveclip.c - takes the capture that the oscilloscope application left on
 * the clipboard and writes its bytes to a file, through scopeclip.dll.
 *
 * Build it beside the release's include\ and lib\ folders:
 *   MinGW:      gcc saveclip.c -Iinclude -Llib -lscopeclip -o saveclip.exe
 *   Microsoft:  cl saveclip.c /Iinclude lib\scopeclip.lib
 * Run it with scopeclip.dll in the same folder:
 *   saveclip capture.bin
 * Exit code 0: saved; 1: no capture on the clipboard; 2: usage, memory or
 * file error (the capture is left on the clipboard when it can be).
 */
#include <stdio.h>
#include <stdlib.h>

#include "scopeclip.h"

int main(int argc, char **argv)
{
    FILE *out;
    char name[100];
    int size, format;
    unsigned char *data;

    if (argc != 2) {
        fprintf(stderr, "usage: saveclip <file>\n");
        return 2;
    }
    /* The file first: once the capture is read, it is off the clipboard. */
    out = fopen(argv[1], "wb");
    if (out == NULL) {
        fprintf(stderr, "saveclip: cannot write %s\n", argv[1]);
        return 2;
    }
    size = OpenClipBoard(100); /* holds the clipboard when a capture is there */
    if (size < 0) {
        fclose(out);
        remove(argv[1]);
        fprintf(stderr, "saveclip: no capture on the clipboard\n");
        return 1;
    }
    format = ClipBoardFormatName(name, (int)sizeof name - 1);
    data = (unsigned char *)malloc(size > 0 ? (size_t)size : 1);
    if (data == NULL) {
        CloseClipBoard(); /* let go; the capture stays on the clipboard */
        fclose(out);
        remove(argv[1]);
        fprintf(stderr, "saveclip: not enough memory for %d bytes\n", size);
        return 2;
    }
    ReadClipBoard(data, size); /* copies, empties and closes the clipboard */
    if (fwrite(data, 1, (size_t)size, out) != (size_t)size || fclose(out) != 0) {
        fprintf(stderr, "saveclip: writing %s failed\n", argv[1]);
        free(data);
        return 2;
    }
    free(data);
    printf("saved %d bytes of format 0x%X (%s) to %s\n", size, (unsigned)format, name, argv[1]);
    return 0;
}
