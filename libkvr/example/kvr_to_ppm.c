/* kvr_to_ppm IN.kvr OUT.ppm: decodes a .kvr file into a binary PPM with libkvr.
 *
 * Prints "levels N", the number of frames the level hook was handed. On a failure of the
 * library the exit status is the kvr_status, so that a script can tell a truncated file from
 * one that is no picture at all; the program's own failures use values beyond every status. */
#include <kvr/kvr.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The program's own failures, with the values of sysexits.h. */
enum { USAGE_FAILURE = 64, IO_FAILURE = 74 };

/* Called before each reconstruction step; a viewer would show the frame, here it is counted. */
static int count_level(void* user, const kvr_frame* frame) {
    (void)frame;
    ++*(int*)user;
    return 0; /* non-zero would stop the decode with KVR_ERROR_ABORTED */
}

/* The whole file in memory: the decoder reads it in place. */
static unsigned char* read_file(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    size_t capacity = 1 << 16;
    unsigned char* data = NULL;
    unsigned char* grown;
    *size = 0;
    if (!file) return NULL;
    /* Doubles the block until a read comes back short, which needs no seekable file. */
    while ((grown = realloc(data, capacity)) != NULL) {
        data = grown;
        *size += fread(data + *size, 1, capacity - *size, file);
        if (*size < capacity) break;
        capacity *= 2;
    }
    if (!grown || ferror(file)) {
        free(data);
        data = NULL;
    }
    fclose(file);
    return data;
}

static int write_ppm(const char* path, const unsigned char* rgb, uint32_t width, uint32_t height) {
    FILE* file = fopen(path, "wb");
    size_t bytes = (size_t)width * 3 * height;
    int ok;
    if (!file) return 0;
    ok = fprintf(file, "P6\n%lu %lu\n255\n", (unsigned long)width, (unsigned long)height) > 0 &&
         fwrite(rgb, 1, bytes, file) == bytes;
    return fclose(file) == 0 && ok;
}

int main(int argc, char** argv) {
    kvr_decoder* decoder = NULL;
    unsigned char* input;
    unsigned char* rgb = NULL;
    size_t size;
    uint32_t width = 0, height = 0;
    int bits_per_pixel, levels = 0;
    kvr_status status;

    if (argc != 3) {
        fprintf(stderr, "usage: kvr_to_ppm IN.kvr OUT.ppm\n");
        return USAGE_FAILURE;
    }
    if (!(input = read_file(argv[1], &size))) {
        fprintf(stderr, "kvr_to_ppm: %s: %s\n", argv[1], strerror(errno));
        return IO_FAILURE;
    }

    /* Each step runs only if all before it succeeded, so one check at the end covers them. */
    status = kvr_decoder_create(&decoder);
    if (status == KVR_OK) status = kvr_decoder_set_level_hook(decoder, count_level, &levels);
    if (status == KVR_OK) status = kvr_decoder_set_input(decoder, input, size);
    if (status == KVR_OK) status = kvr_decoder_decode(decoder);
    if (status == KVR_OK) status = kvr_decoder_get_size(decoder, &width, &height, &bits_per_pixel);
    if (status == KVR_OK && !(rgb = malloc((size_t)width * 3 * height)))
        status = KVR_ERROR_OUT_OF_MEMORY;
    /* Rows of exactly width x 3 bytes, top row first: what PPM wants. */
    if (status == KVR_OK)
        status = kvr_decoder_get_pixels(decoder, KVR_FORMAT_RGB, rgb, (size_t)width * 3);
    kvr_decoder_destroy(decoder);
    free(input); /* set_input reads the bytes in place: they must outlive the decode */

    if (status != KVR_OK) {
        fprintf(stderr, "kvr_to_ppm: %s: %s\n", argv[1], kvr_status_string(status));
        free(rgb);
        return (int)status;
    }
    if (!write_ppm(argv[2], rgb, width, height)) {
        fprintf(stderr, "kvr_to_ppm: %s: %s\n", argv[2], strerror(errno));
        free(rgb);
        return IO_FAILURE;
    }
    free(rgb);
    printf("levels %d\n", levels);
    return 0;
}
