/*
 * host.c - the smallest useful host of the qel library, in plain C99.
 *
 * Reads a recording (receiver frames written back to back, each frame's total length in
 * its bytes 1-2, little-endian), feeds every frame to a frame converter and prints, per
 * frame, the number of satellites the converter listed and the frame's time in GLONASS time.
 *
 *   example_host RECORDING
 *
 * Exit status: 0 success, 1 unreadable or truncated recording, 2 bad arguments.
 */
#include <stdio.h>

#include "qel.h"

/* The length field is 16 bits wide: no frame is longer. */
#define MAX_FRAME 65535u
/* Fixed part of the header of a measurement frame (type 0x0C). */
#define HEADER_SIZE 25u

int main(int argc, char **argv)
{
    static unsigned char frame[MAX_FRAME];
    FILE *f;
    int *cnv;
    unsigned long index = 0, offset = 0;
    int status = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: %s RECORDING\n", argc > 0 ? argv[0] : "example_host");
        return 2;
    }
    f = fopen(argv[1], "rb");
    if (f == NULL) {
        perror(argv[1]);
        return 1;
    }
    cnv = cnvx0c_init();
    if (cnv == NULL) {
        fprintf(stderr, "%s: out of memory\n", argv[1]);
        fclose(f);
        return 1;
    }

    for (;;) {
        size_t got = fread(frame, 1, 3, f);
        size_t length;
        lsttblSat_t *list;
        unsigned int date[6];

        if (got == 0)
            break; /* the recording ends after a whole frame */
        if (got < 3) {
            fprintf(stderr, "%s: frame %lu at byte %lu: too few bytes for a length field\n", argv[1], index, offset);
            status = 1;
            break;
        }
        length = (size_t)frame[1] | (size_t)frame[2] << 8;
        if (length < HEADER_SIZE) {
            fprintf(stderr, "%s: frame %lu at byte %lu: length %lu is below the frame header\n", argv[1], index,
                    offset, (unsigned long)length);
            status = 1;
            break;
        }
        if (fread(frame + 3, 1, length - 3, f) != length - 3) {
            fprintf(stderr, "%s: frame %lu at byte %lu: length %lu runs past end of file\n", argv[1], index, offset,
                    (unsigned long)length);
            status = 1;
            break;
        }

        list = (lsttblSat_t *)cnvx0c_upx0c(cnv, frame);
        if ((frame[0] & 0x0F) != 12) {
            /* The converter ignores other frame types and keeps its previous list. */
            printf("frame %lu: type %u, ignored\n", index, (unsigned)(frame[0] & 0x0F));
        } else {
            printf("frame %lu: %u satellites (%u GLONASS, %u GPS)", index, list->numGlo + list->numGps,
                   list->numGlo, list->numGps);
            if (tmQelToDate(getTmQel(list), date))
                printf(", %04u-%02u-%02u %02u:%02u:%02u GLONASS time", date[0], date[1], date[2], date[3],
                       date[4], date[5]);
            printf("\n");
        }

        ++index;
        offset += (unsigned long)length;
    }
    if (ferror(f)) {
        perror(argv[1]);
        status = 1;
    }

    cnvx0c_finit(cnv);
    fclose(f);
    return status;
}
