// Decoding a compressed file with the library, into the bitmap the plug-in would show.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/pixel_limit.h"
#include "support/status.h"

namespace kvr::tool {

struct DecodeOptions {
    int displayBitsPerPixel = 24;
    bool dither = true;
    bool colormap = true;
    std::uint64_t maxPixels = kDefaultMaxPixels;
    int threads = 0;  // 0: as many as the library chooses
};

// Decodes `file` into `bitmap`: the packed bitmap (header, colour table for 8 bits, rows) at
// the start of a block of the library's working size. The failure's message is the library's,
// with the size and the limit for a picture beyond the pixel limit.
Status DecodeBitmap(const std::vector<std::uint8_t>& file, const DecodeOptions& options,
                    std::vector<std::uint8_t>& bitmap);

}  // namespace kvr::tool
