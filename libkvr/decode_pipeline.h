// One decode, from a file in memory to its packed bitmap: the header check, the planes, the
// channels, the reconstruction with a picture of each level for the caller, the conversion to
// pixels and, where 8-bit pixels are needed, the palette step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kvr/kvr.h"

namespace kvr {

struct DecodeSettings {
    int displayBitsPerPixel = 24;
    bool dither = true;
    bool colormap = true;
    std::uint64_t maxPixels;
    int threads = 1;
};

// The threads a decode uses unless told otherwise: those the system offers, up to four (three
// channels decoded side by side, and slices and strips of rows for the rest).
int DefaultThreads();

// The caller's block for the bitmap: at least BitmapCapacity bytes.
struct BitmapTarget {
    std::uint8_t* data;
    std::size_t capacity;
};

// The room a bitmap of the picture needs while it is made: its header, a colour table and the
// pixels at the picture's own depth.
std::size_t BitmapCapacity(std::uint32_t width, std::uint32_t height, int bitsPerPixel);

using FrameSink = std::function<kvr_status(const kvr_frame&)>;

// Decodes the `size` bytes at `file` into the target. With a sink, it is given the picture of
// every level before the step that refines it.
[[nodiscard]] kvr_status DecodePicture(const DecodeSettings& settings, const std::uint8_t* file,
                                       std::size_t size, BitmapTarget target,
                                       const FrameSink& sink);

}  // namespace kvr
