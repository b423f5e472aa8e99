/*
 * host.c - the smallest useful host of the qel library, in plain C99 on POSIX.
 *
 * Maps a recording (receiver frames written back to back, each frame's total length in
 * its bytes 1-2, little-endian) read-only, feeds every frame to a frame converter and
 * prints, per frame, the number of satellites the converter listed and the frame's time in
 * GLONASS time.
 *
 * cnvx0c_upx0c writes into the frame it is given (a GLONASS string with a single-bit error
 * is corrected in place), so the frame must lie in writable memory that no other handle
 * uses at the same time.  The mapping is read-only and could be shared; each frame is
 * therefore copied into this host's own buffer before it is unpacked.
 *
 *   example_host RECORDING
 *
 * Exit status: 0 success, 1 unreadable or truncated recording, 2 bad arguments.
 */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel.h"

/* The length field is 16 bits wide: no frame is longer. */
#define MAX_FRAME 65535u
/* Fixed part of the header of a measurement frame (type 0x0C). */
#define HEADER_SIZE 25u

int main(int argc, char **argv)
{
    static unsigned char frame[MAX_FRAME]; /* the writable copy the converter works on */
    const unsigned char *rec = NULL;
    size_t size = 0;
    struct stat st;
    int fd;
    int *cnv;
    unsigned long index = 0, offset = 0;
    int status = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: %s RECORDING\n", argc > 0 ? argv[0] : "example_host");
        return 2;
    }
    fd = open(argv[1], O_RDONLY);
    if (fd < 0 || fstat(fd, &st) != 0) {
        perror(argv[1]);
        if (fd >= 0)
            close(fd);
        return 1;
    }
    size = (size_t)st.st_size;
    if (size > 0) {
        void *map = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            perror(argv[1]);
            close(fd);
            return 1;
        }
        rec = (const unsigned char *)map;
    }
    close(fd);
    cnv = cnvx0c_init();
    if (cnv == NULL) {
        fprintf(stderr, "%s: out of memory\n", argv[1]);
        if (rec != NULL)
            munmap((void *)rec, size);
        return 1;
    }

    while (offset < size) {
        size_t rest = size - offset;
        size_t length;
        lsttblSat_t *list;
        unsigned int date[6];

        if (rest < 3) {
            fprintf(stderr, "%s: frame %lu at byte %lu: too few bytes for a length field\n", argv[1], index, offset);
            status = 1;
            break;
        }
        length = (size_t)rec[offset + 1] | (size_t)rec[offset + 2] << 8;
        if (length < HEADER_SIZE) {
            fprintf(stderr, "%s: frame %lu at byte %lu: length %lu is below the frame header\n", argv[1], index,
                    offset, (unsigned long)length);
            status = 1;
            break;
        }
        if (length > rest) {
            fprintf(stderr, "%s: frame %lu at byte %lu: length %lu runs past end of file\n", argv[1], index, offset,
                    (unsigned long)length);
            status = 1;
            break;
        }

        /* The converter may write into the frame: never hand it the read-only mapping. */
        memcpy(frame, rec + offset, length);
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

    cnvx0c_finit(cnv);
    if (rec != NULL)
        munmap((void *)rec, size);
    return status;
}
