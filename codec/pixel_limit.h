// The most pixels an image may declare for the decoder to take it on.
//
// A file of a hundred bytes can declare 32767 x 32767 pixels, and everything the decode
// allocates and touches grows with that area: the planes, the work buffer of the transform,
// the bitmap, the palette step's copies. The limit refuses such a file from its header, before
// any buffer exists. It is an option of each decode.
#pragma once

#include <cstdint>

namespace kvr {

// 8192 x 8192: every photograph and screen a page would show, and a decode of a few seconds
// in well under a gigabyte.
inline constexpr std::uint64_t kDefaultMaxPixels = std::uint64_t{1} << 26;

constexpr bool WithinPixelLimit(std::uint32_t width, std::uint32_t height,
                                std::uint64_t maxPixels) {
    return std::uint64_t{width} * height <= maxPixels;
}

}  // namespace kvr
