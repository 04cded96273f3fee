// Sizes derived from an image's width, height, depth and number of transform levels, and the
// limits within which the decoder accepts them.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

namespace kvr {

// The bitmap and file sizes live in signed 32-bit fields together with their allocation
// margins (4096 and 2048 bytes); larger images and files are refused before any buffer exists.
inline constexpr std::uint64_t kMaxPixelArrayBytes = 0x7FFFFFFF - 4096;
inline constexpr std::uint64_t kMaxFileBytes = 0x7FFFFFFF - 2048;

// Width and height 1..32767, at most 10 levels, and a coarsest level of at least 2 x 2 samples,
// which the inverse transform needs. With no levels there is no transform and no such rule.
bool IsSupportedGeometry(std::uint32_t width, std::uint32_t height, std::uint32_t levels);

// Bytes in a row of pixels at the given depth, and the bytes that pad it to a multiple of 4.
constexpr std::uint32_t RowBytes(std::uint32_t width, std::uint32_t bitsPerPixel) {
    return width * bitsPerPixel / 8;
}
constexpr std::uint32_t RowPadding(std::uint32_t rowBytes) {
    return (0u - rowBytes) % 4;
}

// Size of a bottom-up pixel array with rows padded to 4 bytes, computed without overflow.
constexpr std::uint64_t PixelArrayBytes(std::uint32_t width, std::uint32_t height,
                                        std::uint32_t bitsPerPixel) {
    const std::uint64_t rowBytes = std::uint64_t{width} * bitsPerPixel / 8;
    return std::uint64_t{height} * (rowBytes + (4 - rowBytes % 4) % 4);
}

// paddedWidth, paddedHeight and paddedArea: the image rounded up to a multiple of 2^levels.
void ComputePaddedSize(DecoderContext& context);

// rowPadding and imageBytes at the image's depth, rowPadding8 and imageBytes8 at 8 bits.
void ComputeRowSizes(DecoderContext& context);

}  // namespace kvr
