// Plain top-down RGB or RGBA rows of a packed bitmap or of a level's frame.
#include <cstddef>
#include <cstdint>

#include "kvr/kvr.h"
#include "libkvr/decoder_object.h"
#include "render/packed_bitmap.h"

namespace kvr {
namespace {

// Describes pixels without owning them, so that a whole bitmap and a level's frame go through the
// same WritePixels.
struct PackedRows {
    std::uint32_t width;
    std::uint32_t height;
    int bitsPerPixel;
    const std::uint8_t* colours;  // 256 entries of blue, green, red, 0
    const std::uint8_t* bits;     // bottom-up
    std::size_t stride;
};

kvr_status WritePixels(const PackedRows& rows, kvr_pixel_format format, void* pixels,
                       std::size_t stride) {
    const std::size_t channels = format == KVR_FORMAT_RGBA ? 4 : 3;
    if (pixels == nullptr || (format != KVR_FORMAT_RGB && format != KVR_FORMAT_RGBA) ||
        (rows.bitsPerPixel != 8 && rows.bitsPerPixel != 24))
        return KVR_ERROR_INVALID_ARGUMENT;
    // A row needs width times channels bytes: 100 pixels take 300 as RGB and 400 as RGBA. A larger
    // stride is fine, and the bytes past the row's pixels are left untouched.
    if (stride < channels * rows.width) return KVR_ERROR_BUFFER_TOO_SMALL;
    for (std::uint32_t y = 0; y < rows.height; ++y) {
        // Flips the picture: with 10 rows, output row 0 reads stored row 9 and output row 9 reads
        // stored row 0.
        const std::uint8_t* in = rows.bits + (rows.height - 1 - y) * rows.stride;
        std::uint8_t* out = static_cast<std::uint8_t*>(pixels) + y * stride;
        for (std::uint32_t x = 0; x < rows.width; ++x, out += channels) {
            // An 8-bit pixel is an index into four-byte entries, so value 5 reads from byte 20 of
            // the table. A 24-bit pixel holds its three colour bytes itself.
            const std::uint8_t* bgr =
                rows.bitsPerPixel == 8 ? rows.colours + 4 * in[x] : in + 3 * x;
            // The source order is blue, green, red, so the outer two bytes change places.
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
            // The source has no alpha, so every RGBA pixel is made opaque.
            if (channels == 4) out[3] = 255;
        }
    }
    return KVR_OK;
}

}  // namespace
}  // namespace kvr

extern "C" {

kvr_status kvr_decoder_get_pixels(const kvr_decoder* decoder, kvr_pixel_format format, void* pixels,
                                  size_t stride) {
    if (decoder == nullptr || decoder->bitmap == nullptr) return KVR_ERROR_INVALID_ARGUMENT;
    const std::uint8_t* bitmap = decoder->bitmap;
    const int bits = kvr::BitmapBitCount(bitmap);
    const auto height = static_cast<std::uint32_t>(kvr::BitmapHeight(bitmap));
    // With 24 bits there is no table: colours and bits then point to the same place, and
    // WritePixels does not read colours. The stride is the pixel bytes shared evenly among the
    // rows.
    const kvr::PackedRows rows{
        static_cast<std::uint32_t>(kvr::BitmapWidth(bitmap)),
        height,
        bits,
        bitmap + kvr::kInfoHeaderBytes,
        bitmap + kvr::kInfoHeaderBytes + (bits == 8 ? kvr::kColourTableBytes : 0),
        kvr::BitmapPixelBytes(bitmap) / height};
    return kvr::WritePixels(rows, format, pixels, stride);
}

kvr_status kvr_frame_get_pixels(const kvr_frame* frame, kvr_pixel_format format, void* pixels,
                                size_t stride) {
    if (frame == nullptr) return KVR_ERROR_INVALID_ARGUMENT;
    // A frame keeps its header and table apart from its pixels, so bits comes from its own pointer
    // and not from an offset.
    const kvr::PackedRows rows{frame->width,          frame->height,
                               frame->bits_per_pixel, frame->bitmap_info + kvr::kInfoHeaderBytes,
                               frame->bits,           frame->stride};
    return kvr::WritePixels(rows, format, pixels, stride);
}

}  // extern "C"
