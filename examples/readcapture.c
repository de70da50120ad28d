/*
 * readcapture.c - reads a capture record saved by saveclip and prints its
 * header fields as the capture viewer shows them, then its samples as CSV
 * (index,value). The layout of the record is described in scopeclip.h.
 *
 * Build it from the unpacked release folder:
 *   MinGW:      gcc examples\readcapture.c -Iinclude -o readcapture.exe
 *   Microsoft:  cl examples\readcapture.c /Iinclude
 * Run:  readcapture capture.bin > capture.csv
 * Exit code 0: read; 2: usage error or the file cannot be read.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scopeclip.h"

/* Room for the header and the samples of a capture up to 1 MiB. */
#define RECORD_MAX (1 << 20)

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
    size_t size, i;
    unsigned char *record;
    char label[7], dig[9], chan[9];

    if (argc != 2) {
        fprintf(stderr, "usage: readcapture <file saved by saveclip>\n");
        return 2;
    }
    in = fopen(argv[1], "rb");
    if (in == NULL) {
        fprintf(stderr, "readcapture: cannot read %s\n", argv[1]);
        return 2;
    }
    record = (unsigned char *)calloc(RECORD_MAX, 1); /* zeros behind a short record */
    if (record == NULL) {
        fclose(in);
        fprintf(stderr, "readcapture: not enough memory\n");
        return 2;
    }
    size = fread(record, 1, RECORD_MAX, in);
    fclose(in);

    for (i = 0; i < 6; i++) /* a zero byte is no character */
        label[i] = (char)record[i];
    label[6] = '\0';
    printf("Label='");
    for (i = 0; i < 6; i++)
        if (label[i] != '\0')
            putchar(label[i]);
    printf("'\n");
    printf("AtrLen=%d smpGrid=%d smpLen=%d smpTrig=%d\n", (signed char)record[6],
           (signed char)record[7], big16(record, 8), big16(record, 10));
    printf("dT=%.9f Delay=%.9f Attenuator=%.3f AmpRange=%.3f AmpMid=%.3f\n",
           little_float(record, 12), little_float(record, 16), little_float(record, 20),
           little_float(record, 24), little_float(record, 28));
    printf(" DigMode=0b%s ChanMode=0b%s\n", bit_text(little16(record, 32), dig),
           bit_text(little16(record, 34), chan));
    printf("index,value\n");
    for (i = SCOPECLIP_HEADER_SIZE; i < size; i++)
        printf("%u,%u\n", (unsigned)(i - SCOPECLIP_HEADER_SIZE), (unsigned)record[i]);
    free(record);
    return 0;
}
