/*
 * readcapture.c - reads a capture record saved by saveclip and prints its
 * header fields as the capture viewer shows them, then its samples as CSV
 * (index,value). The layout of the record is described in scopeclip.h.
 *
 * The samples are read and printed one at a time, so a record of any size
 * is read whole without being held in memory, up to 4294967295 samples (a
 * file of 4 GiB; a capture from the clipboard is always smaller): a file
 * with more is printed up to there, then refused with a message and exit
 * code 2.
 *
 * Build it from the unpacked release folder:
 *   MinGW:      gcc examples\readcapture.c -Iinclude -o readcapture.exe
 *   Microsoft:  cl examples\readcapture.c /Iinclude
 * Run:  readcapture capture.bin > capture.csv
 * Exit code 0: read; 2: usage error, the file cannot be read to its end,
 * or the output cannot be written.
 */
#include <stdio.h>
#include <string.h>

#include "scopeclip.h"

/* Field readers: a record shorter than its header reads as zeros there. */
static int big16(const unsigned char *b, int at) { return (short)(b[at] << 8 | b[at + 1]); }
static int little16(const unsigned char *b, int at) { return (short)(b[at] | b[at + 1] << 8); }
static double little_float(const unsigned char *b, int at)
{
    unsigned long bits = (unsigned long)b[at] | (unsigned long)b[at + 1] << 8 |
                         (unsigned long)b[at + 2] << 16 | (unsigned long)b[at + 3] << 24;
    float f;
    unsigned int word = (unsigned int)bits;
    memcpy(&f, &word, sizeof f);
    return f;
}

/* The viewer's bit text: the base-2 numeral of the value widened to 32
 * bits, brought to exactly 8 characters (zero-filled on the left, or its
 * first 8 digits). */
static const char *bit_text(int value, char *out)
{
    char digits[33];
    unsigned int v = (unsigned int)value;
    int n = 0, i;
    do {
        digits[n++] = (char)('0' + (v & 1));
        v >>= 1;
    } while (v != 0);
    for (i = 0; i < 8; i++)
        out[i] = n >= 8 ? digits[n - 1 - i] : (i < 8 - n ? '0' : digits[7 - i]);
    out[8] = '\0';
    return out;
}

int main(int argc, char **argv)
{
    FILE *in;
    unsigned char header[SCOPECLIP_HEADER_SIZE] = {0}; /* zeros behind a short record */
    unsigned long index = 0;
    int value, i;
    char dig[9], chan[9];

    if (argc != 2) {
        fprintf(stderr, "usage: readcapture <file saved by saveclip>\n");
        return 2;
    }
    in = fopen(argv[1], "rb");
    if (in == NULL) {
        fprintf(stderr, "readcapture: cannot open %s\n", argv[1]);
        return 2;
    }
    fread(header, 1, sizeof header, in);

    printf("Label='");
    for (i = 0; i < 6; i++) /* a zero byte is no character */
        if (header[i] != 0)
            putchar(header[i]);
    printf("'\n");
    printf("AtrLen=%d smpGrid=%d smpLen=%d smpTrig=%d\n", (signed char)header[6],
           (signed char)header[7], big16(header, 8), big16(header, 10));
    printf("dT=%.9f Delay=%.9f Attenuator=%.3f AmpRange=%.3f AmpMid=%.3f\n",
           little_float(header, 12), little_float(header, 16), little_float(header, 20),
           little_float(header, 24), little_float(header, 28));
    printf(" DigMode=0b%s ChanMode=0b%s\n", bit_text(little16(header, 32), dig),
           bit_text(little16(header, 34), chan));
    printf("index,value\n");
    while (index != 0xFFFFFFFFUL && (value = getc(in)) != EOF)
        printf("%lu,%d\n", index++, value);

    if (ferror(in)) {
        fprintf(stderr, "readcapture: cannot read %s to its end (read %lu samples)\n", argv[1],
                index);
        return 2;
    }
    if (index == 0xFFFFFFFFUL && getc(in) != EOF) {
        fprintf(stderr, "readcapture: %s has more than %lu samples; stopped there\n", argv[1],
                index);
        return 2;
    }
    fclose(in);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "readcapture: cannot write the samples (disk full?)\n");
        return 2;
    }
    return 0;
}
