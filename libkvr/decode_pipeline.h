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
    // Steps of the reconstruction left out at the end: the picture is made at 1 / 2^reduction
    // of its size, or as small as its levels allow.
    int reduction = 0;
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

struct DecoderContext;

// The reduction a decode of the checked picture makes: the one asked for, within its levels.
int ReductionOf(const DecoderContext& context, const DecodeSettings& settings);

// The bitmap capacity of the checked picture at the size that the settings make.
std::size_t ReducedBitmapCapacity(const DecoderContext& context, const DecodeSettings& settings);

using FrameSink = std::function<kvr_status(const kvr_frame&)>;

// Decodes the `size` bytes at `file` into the target. With a sink, it is given the picture of
// every level before the step that refines it (of every level coarser than the one made, for a
// reduced decode). `bytesNeeded` is set to the bytes that the decode needed, beyond `size` when
// the file ends early.
[[nodiscard]] kvr_status DecodePicture(const DecodeSettings& settings, const std::uint8_t* file,
                                       std::size_t size, BitmapTarget target, const FrameSink& sink,
                                       std::uint64_t& bytesNeeded);

}  // namespace kvr
