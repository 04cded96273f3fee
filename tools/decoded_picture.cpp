/*
 * Turns a compressed file into a plain pixel array and measures how far that array lies from the
 * source picture. The packed bitmap from the library decoder is unpacked into one or three
 * channels, depending on its colour table, and that channel count then decides how the error is
 * summed. The functions keep no state between calls.
 */
#include "tools/decoded_picture.h"

#include <cmath>
#include <cstdio>

#include "encoder/colour_forward.h"
#include "render/packed_bitmap.h"
#include "tools/library_decode.h"

namespace kvr::tool {

namespace {

// Table entries take four bytes and the fourth is ignored: entry 128 passes when bytes 512 to 514
// are all 128.
bool IsGreyRamp(const std::uint8_t* table) {
    for (int i = 0; i < 256; ++i) {
        if (table[4 * i] != i || table[4 * i + 1] != i || table[4 * i + 2] != i) return false;
    }
    return true;
}

}  // namespace

bool IsGreyBitmap(const std::uint8_t* bitmap) {
    // The depth is tested first because only an 8-bit bitmap has a table after its header; at
    // other depths those bytes are pixels.
    return BitmapBitCount(bitmap) == 8 && IsGreyRamp(bitmap + kInfoHeaderBytes);
}

encoder::SourceImage PictureOfBitmap(const std::uint8_t* bitmap) {
    const bool indexed = BitmapBitCount(bitmap) == 8;
    const std::uint8_t* table = bitmap + kInfoHeaderBytes;
    const std::uint8_t* pixels = table + (indexed ? kColourTableBytes : 0);
    encoder::SourceImage picture;
    picture.width = static_cast<std::uint32_t>(BitmapWidth(bitmap));
    picture.height = static_cast<std::uint32_t>(BitmapHeight(bitmap));
    // An 8-bit bitmap with any other table is a colour picture and expands to three channels.
    picture.channels = IsGreyBitmap(bitmap) ? 1 : 3;
    picture.pixels.resize(std::size_t{picture.width} * picture.height * picture.channels);
    // The stored row length includes padding: five 24-bit pixels fill 15 bytes but take 16. The
    // height must not be zero.
    const std::size_t stride = BitmapPixelBytes(bitmap) / picture.height;
    std::uint8_t* out = picture.pixels.data();
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // Bitmap rows run bottom to top: with four rows, output row 0 reads stored row 3.
        const std::uint8_t* row = pixels + (picture.height - 1 - y) * stride;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* bgr = indexed ? table + 4 * row[x] : row + 3 * x;
            if (picture.channels == 1) {
                *out++ = bgr[0];
            } else {
                *out++ = bgr[2];
                *out++ = bgr[1];
                *out++ = bgr[0];
            }
        }
    }
    return picture;
}

Status DecodeToPicture(const std::vector<std::uint8_t>& file, encoder::SourceImage& picture) {
    BitmapBytes bitmap;
    const Status decoded = DecodeBitmap(file, {}, bitmap);
    // On failure `picture` keeps its old content, as it is assigned only after a successful
    // decode.
    if (!decoded.ok()) return Status::Error("the decoder refuses the coded picture");
    picture = PictureOfBitmap(bitmap.data());
    return Status::Ok();
}

encoder::DecodedError ErrorBetween(const encoder::SourceImage& source,
                                   const encoder::SourceImage& decoded) {
    double squaredSum = 0;
    // The source's size walks both arrays, so the two pictures must have equal dimensions.
    const std::size_t pixels = std::size_t{source.width} * source.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* s = source.pixels.data() + i * source.channels;
        const std::uint8_t* d = decoded.pixels.data() + i * decoded.channels;
        for (int c = 0; c < decoded.channels; ++c) {
            // A grey source stands for each decoded channel: 100 against 98, 100, 103 adds 4 + 0 +
            // 9 = 13.
            const int expected = decoded.channels == 1 && source.channels == 3
                                     ? encoder::GreyOfPixel(s, 3)
                                     : s[source.channels == 1 ? 0 : c];
            const double e = expected - d[c];
            squaredSum += e * e;
        }
    }
    return {squaredSum, std::uint64_t{pixels} * static_cast<std::uint64_t>(decoded.channels)};
}

double PsnrBetween(const encoder::SourceImage& source, const encoder::SourceImage& decoded) {
    return ErrorBetween(source, decoded).Psnr();
}

}  // namespace kvr::tool
