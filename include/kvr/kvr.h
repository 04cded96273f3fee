/* libkvr: reading .kvr still images (MIME type image/qmt-kvr).
 *
 * A .kvr file holds one picture coded by a subband (wavelet) transform: a luminance channel and,
 * for colour pictures, two chrominance channels, reconstructed level by level from the coarsest.
 * This library reads a file's facts, and decodes it into the bitmap that the NPKVR32 plug-in
 * shows for a display of a given depth, or into plain RGB or RGBA rows.
 *
 * Use:
 *
 *     kvr_decoder* decoder;
 *     if (kvr_decoder_create(&decoder) != KVR_OK) return;
 *     kvr_status status = kvr_decoder_set_input(decoder, bytes, size);
 *     if (status == KVR_OK) status = kvr_decoder_decode(decoder);
 *     if (status == KVR_OK) status = kvr_decoder_get_pixels(decoder, KVR_FORMAT_RGB, rows,
 *                                                          width * 3);
 *     if (status != KVR_OK) fprintf(stderr, "%s\n", kvr_status_string(status));
 *     kvr_decoder_destroy(decoder);
 *
 * Every function returns at once; none shows anything, touches a window or keeps state outside
 * the objects it is given, so separate decoders may be used from separate threads. A decoder
 * itself is for one thread at a time.
 */
#ifndef KVR_KVR_H
#define KVR_KVR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(KVR_SHARED_BUILD)
#define KVR_API __declspec(dllexport)
#elif defined(__GNUC__)
#define KVR_API __attribute__((visibility("default")))
#else
#define KVR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KVR_VERSION_MAJOR 1
#define KVR_VERSION_MINOR 7
#define KVR_VERSION_PATCH 0

/* The version of the library in use: "1.7.0", and 10000 x major + 100 x minor + patch. */
KVR_API const char* kvr_version_string(void);
KVR_API int kvr_version(void);

/* ---- Results ---------------------------------------------------------------------------- */

typedef enum kvr_status {
    KVR_OK = 0,
    /* A null pointer, an option value out of range, or a call the decoder's state does not
     * allow (such as asking for pixels before a decode). */
    KVR_ERROR_INVALID_ARGUMENT = 1,
    /* The data does not begin with the format's signature. */
    KVR_ERROR_NOT_AN_IMAGE = 2,
    /* A .kvr file of a version this library does not read (it reads 2.3, 2.4 and 2.5). */
    KVR_ERROR_UNSUPPORTED_VERSION = 3,
    /* The header declares what no picture of the format can be: a width or height of 0 or
     * above 32767, more than 10 levels, a coarsest level smaller than 2 x 2. */
    KVR_ERROR_BAD_HEADER = 4,
    /* A valid picture with more pixels than the decoder's limit allows; nothing was
     * allocated for it. */
    KVR_ERROR_TOO_MANY_PIXELS = 5,
    /* The data ends before it says what picture it holds (within its first 36 bytes); for
     * kvr_read_info, before the header and the luminance channel's symbol table end. A decode
     * reads whatever else is missing, header fields and coded data, as zero. */
    KVR_ERROR_TRUNCATED = 6,
    KVR_ERROR_OUT_OF_MEMORY = 7,
    /* The level hook asked the decode to stop. */
    KVR_ERROR_ABORTED = 8,
    /* A caller's buffer is smaller than what it must hold. */
    KVR_ERROR_BUFFER_TOO_SMALL = 9
} kvr_status;

/* A sentence for the status, in English, never null. */
KVR_API const char* kvr_status_string(kvr_status status);

/* ---- Facts of a file, without decoding ---------------------------------------------------- */

#define KVR_COLOUR_TYPE_GREY 61   /* luminance only */
#define KVR_COLOUR_TYPE_COLOUR 62 /* luminance and two chrominance channels */

typedef struct kvr_channel_info {
    char name;              /* 'Y', 'I' or 'Q' */
    int omitted_levels;     /* finest levels that carry no coefficients */
    int symbol_count;       /* distinct byte values of the channel's coded data */
    uint64_t table_offset;  /* where the channel's symbol table starts */
    uint64_t data_offset;   /* where its coded data starts */
    uint32_t next_offset;   /* where the next channel's block starts */
    int32_t restart_offset; /* a second coded segment, or 0 */
    int32_t sample_offset;  /* added to the reconstructed samples */
} kvr_channel_info;

typedef struct kvr_info {
    int version_major;  /* 2 */
    int version_minor;  /* 3, 4 or 5 */
    int coded;          /* the channel blocks carry coded coefficients */
    uint64_t file_size; /* bytes handed in */
    uint32_t width;
    uint32_t height;
    int colour_type;    /* KVR_COLOUR_TYPE_*, or another value a damaged file holds */
    int bits_per_pixel; /* of the picture: 8 for grey, 24 otherwise */
    int levels;         /* transform levels */
    unsigned header_length;
    unsigned extension_length;
    int32_t reserved_word;
    uint64_t header_bytes; /* bytes from the start to the luminance channel's coded data */
    int channel_count;     /* 1 for grey pictures, 3 for colour */
    kvr_channel_info channels[3];
} kvr_info;

/* Reads the facts of the file held by `data` (its first `size` bytes, or all of it). Answers
 * KVR_ERROR_TRUNCATED while fewer than info->header_bytes have arrived, so a caller that is
 * receiving a file may ask again as it grows. The chrominance channels' facts need the whole
 * file; bytes not yet there read as zero. The pixel limit is not applied, and for a picture
 * too large to be decoded at all (KVR_ERROR_TOO_MANY_PIXELS) only width and height are set. */
KVR_API kvr_status kvr_read_info(const void* data, size_t size, kvr_info* info);

/* ---- The decoder ------------------------------------------------------------------------ */

typedef struct kvr_decoder kvr_decoder;

KVR_API kvr_status kvr_decoder_create(kvr_decoder** decoder);
KVR_API void kvr_decoder_destroy(kvr_decoder* decoder); /* null is ignored */

/* Options, each to be set before kvr_decoder_decode. */

/* The bits per pixel of the display decoded for, 1 to 32: usually 8, 12, 15, 16, 24 (the
 * default) or 32. Displays of fewer than 12 bits show 8-bit pictures through a palette. */
KVR_API kvr_status kvr_decoder_set_display_depth(kvr_decoder* decoder, int bits);
/* Floyd-Steinberg dithering when colours are reduced to a palette: 1 (the default) or 0. */
KVR_API kvr_status kvr_decoder_set_dither(kvr_decoder* decoder, int on);
/* 1 (the default): 8-bit pictures on palette displays use the fixed 256-colour palette that
 * every picture of a page shares; 0: each picture gets a palette chosen for it. */
KVR_API kvr_status kvr_decoder_set_colormap(kvr_decoder* decoder, int on);
/* Pictures of more pixels are refused from their header (default 67108864, 8192 x 8192). */
KVR_API kvr_status kvr_decoder_set_max_pixels(kvr_decoder* decoder, uint64_t max_pixels);
/* Threads the decode may use, at least 1; by default those the system offers, up to 4. The
 * channels are decoded side by side, each reconstruction step is shared out in slices, and
 * the last step and the colours are made in strips of rows;
 * the level hook is always called on the caller's thread, between the steps, and the output is
 * the same whatever the count. */
KVR_API kvr_status kvr_decoder_set_threads(kvr_decoder* decoder, int threads);

/* A reduced picture: 1/denominator of the width and of the height (each rounded up), for a
 * denominator of 1 (the default), 2, 4, ... 1024. The reconstruction stops that many steps
 * early, at the level of that size, so the decode is quicker and its bitmap smaller; the
 * pixels are those of the level as the level hook would see it, put through the same palette
 * step as a whole picture, and the hook is given the coarser levels only. A picture of fewer
 * levels is made at its coarsest level, 1/2^levels (kvr_decoder_get_size tells the size made).
 * kvr_decoder_bitmap_capacity answers for the scale set. Every other denominator is refused. */
KVR_API kvr_status kvr_decoder_set_scale(kvr_decoder* decoder, int denominator);

/* Input. Either a whole file that the caller keeps alive until the decode has returned: */
KVR_API kvr_status kvr_decoder_set_input(kvr_decoder* decoder, const void* data, size_t size);
/* or pieces as they arrive, which the decoder copies and puts together. Appending after
 * set_input first copies the caller's bytes. */
KVR_API kvr_status kvr_decoder_append(kvr_decoder* decoder, const void* data, size_t size);
/* The input so far: pointer and size (the pointer is valid until the input changes). */
KVR_API kvr_status kvr_decoder_input(const kvr_decoder* decoder, const uint8_t** data,
                                     size_t* size);
/* The facts of the input so far, as kvr_read_info gives them. */
KVR_API kvr_status kvr_decoder_read_info(const kvr_decoder* decoder, kvr_info* info);

/* The per-level hook. Before each step of the reconstruction, the picture reconstructed so
 * far is handed to it as a frame: `level` counts from 0 (the coarsest) to `levels` - 1, the
 * last frame before the finished picture. The frame is a packed bitmap as Windows draws it:
 * `bitmap_info` is a 40-byte bitmap information header followed by 256 colour entries (blue,
 * green, red, 0), which hold the colours of 8-bit frames; `bits` holds the rows bottom-up,
 * each padded to 4 bytes. The frame is valid only during the call. A non-zero result stops
 * the decode with KVR_ERROR_ABORTED. */
typedef struct kvr_frame {
    int level;
    int levels;
    uint32_t width;
    uint32_t height;
    int bits_per_pixel; /* 8 or 24 */
    size_t stride;      /* bytes from one row to the next */
    const uint8_t* bitmap_info;
    const uint8_t* bits;
} kvr_frame;

typedef int (*kvr_level_hook)(void* user, const kvr_frame* frame);

/* Null removes the hook. Without a hook no frame is made. */
KVR_API kvr_status kvr_decoder_set_level_hook(kvr_decoder* decoder, kvr_level_hook hook,
                                              void* user);

/* The bitmap is made in a block of the decoder's own, unless the caller hands one in: it must
 * stay alive while the decoder uses it and hold at least the bytes that
 * kvr_decoder_bitmap_capacity gives once the input's header is there (the pixels are made at
 * the picture's own depth before any palette step). Null returns to the decoder's own. */
KVR_API kvr_status kvr_decoder_bitmap_capacity(const kvr_decoder* decoder, size_t* bytes);
KVR_API kvr_status kvr_decoder_set_bitmap_buffer(kvr_decoder* decoder, void* buffer, size_t size);

/* Decodes the input into the packed bitmap. Grey pictures are never dithered. */
KVR_API kvr_status kvr_decoder_decode(kvr_decoder* decoder);

/* After a successful decode: how many bytes beyond the input the decode needed and read as
 * zero, 0 for a whole file. A file that ends early still decodes, as the plug-in shows it, with
 * the missing data taken as zero; this says that it did, and roughly how much was missing. */
KVR_API kvr_status kvr_decoder_get_missing_bytes(const kvr_decoder* decoder, uint64_t* missing);

/* ---- Output ----------------------------------------------------------------------------- */

/* The decoded picture as the plug-in holds it: a 40-byte bitmap information header, 256
 * colour entries (blue, green, red, 0) when it has 8 bits per pixel, then the rows bottom-up,
 * each padded to 4 bytes. With the 14-byte file header in front, and for 8 bits its two colour
 * counts (at offsets 32 and 36) set to 256, it is the Windows bitmap file that the plug-in's
 * "Save Image" writes. Valid until the input or the options change, the next decode or the
 * decoder's end. */
KVR_API kvr_status kvr_decoder_get_bitmap(const kvr_decoder* decoder, const uint8_t** bitmap,
                                          size_t* size);

/* The Windows bitmap file of the decoded picture, the same bytes as the plug-in's "Save Image"
 * writes: the 14-byte file header, then the bitmap, with its two colour counts set to 256 when
 * it has 8 bits per pixel. *size is set to the file's size; the bytes are written only when
 * `file` holds at least that many (`capacity`), else the result is KVR_ERROR_BUFFER_TOO_SMALL.
 * `file` may be null to ask for the size alone. */
KVR_API kvr_status kvr_decoder_get_bitmap_file(const kvr_decoder* decoder, void* file,
                                               size_t capacity, size_t* size);

/* The size of the decoded picture, and its depth in the bitmap: 8 or 24. */
KVR_API kvr_status kvr_decoder_get_size(const kvr_decoder* decoder, uint32_t* width,
                                        uint32_t* height, int* bits_per_pixel);

typedef enum kvr_pixel_format {
    KVR_FORMAT_RGB = 0, /* red, green, blue */
    KVR_FORMAT_RGBA = 1 /* red, green, blue, 255 */
} kvr_pixel_format;

/* Writes the decoded picture top-down into `pixels`, `stride` bytes from one row to the next
 * (at least width x 3 or width x 4). The colours are those the bitmap shows. */
KVR_API kvr_status kvr_decoder_get_pixels(const kvr_decoder* decoder, kvr_pixel_format format,
                                          void* pixels, size_t stride);

/* The same for a frame handed to the level hook. */
KVR_API kvr_status kvr_frame_get_pixels(const kvr_frame* frame, kvr_pixel_format format,
                                        void* pixels, size_t stride);

/* ---- The plug-in's report ---------------------------------------------------------------- */

/* What the plug-in's "Image Info " command reports of a picture it shows. */
typedef struct kvr_report {
    double decode_seconds;    /* delivering and decoding the file */
    double compression_ratio; /* bitmap_size / file_size, 0 for an empty file */
    int32_t width;            /* of the picture */
    int32_t height;
    double x_scale; /* shown width / width, as the last paint stretched it */
    double y_scale;
    int32_t file_size;
    int32_t bitmap_size;    /* the pixel rows at the picture's own depth, each padded to 4 bytes */
    int bits_per_pixel;     /* of the picture: 8 for grey, 24 for colour */
    int low_colour_display; /* the display has fewer than 12 bits per pixel */
    int dither;             /* dithering was asked for (grey pictures never are) */
    int incremental;        /* the levels were drawn while decoding */
} kvr_report;

/* Writes the report's text as the plug-in shows it in its "Image Information" box: lines ended
 * by a line feed and a carriage return, values after tabs. Like snprintf: at most `capacity`
 * bytes, the last of them a terminating zero, and the result is the length of the whole text
 * (so a result of `capacity` or more means it was cut). `text` may be null when `capacity` is
 * 0; a null `report` gives 0. */
KVR_API size_t kvr_format_report(const kvr_report* report, char* text, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* KVR_KVR_H */
