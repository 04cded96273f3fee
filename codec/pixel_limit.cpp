/*
 * Keeps one limit shared by all callers and compares 64-bit areas with it, which cannot wrap.
 */
#include "codec/pixel_limit.h"

namespace {

std::uint64_t maxPixels = kDefaultMaxPixels;

}  // namespace

void SetMaxPixels(std::uint64_t pixels) {
    maxPixels = pixels;
}

std::uint64_t MaxPixels() {
    return maxPixels;
}

bool WithinPixelLimit(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{width} * height <= maxPixels;
}
