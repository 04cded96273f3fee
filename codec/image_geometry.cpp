/*
 * Works out the sizes the decoder allocates and steps by, and stores them in the context.
 * ComputePaddedSize needs the width, height and levels set beforehand, and ComputeRowSizes the
 * width, height and bitsPerPixel. Both multiply in 32 bits, so they depend on the size limits
 * having been checked first.
 */
#include "codec/image_geometry.h"

#include <algorithm>

namespace kvr {

namespace {

// The outer remainder keeps an exact multiple unchanged: with multiple 16, 113 gains 15 and
// becomes 128, while 64 gains 0.
std::uint32_t RoundUpToMultiple(std::uint32_t value, std::uint32_t multiple) {
    return value + (multiple - value % multiple) % multiple;
}

}  // namespace

bool IsSupportedGeometry(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    if (width == 0 || width > kMaxDimension || height == 0 || height > kMaxDimension) return false;
    if (levels > kMaxLevels) return false;
    if (levels == 0) return true;
    const std::uint32_t multiple = 1u << levels;
    // Rounding comes before the shift, so with one level a width of 3 becomes 4 and leaves 2
    // samples, but a width of 2 leaves 1 and is refused.
    return RoundUpToMultiple(width, multiple) >> levels >= 2 &&
           RoundUpToMultiple(height, multiple) >> levels >= 2;
}

void ComputePaddedSize(DecoderContext& context) {
    // Levels beyond the supported range are refused before any size is used.
    const std::uint32_t multiple = 1u << std::min<unsigned>(context.levels, kMaxLevels);
    context.paddedWidth = RoundUpToMultiple(context.width, multiple);
    context.paddedHeight = RoundUpToMultiple(context.height, multiple);
    // Sides up to 32767 pad to at most 32768, so the area is at most 2^30 and fits the signed
    // field.
    context.paddedArea = static_cast<std::int32_t>(context.paddedWidth * context.paddedHeight);
}

void ComputeRowSizes(DecoderContext& context) {
    const std::uint32_t rowBytes =
        RowBytes(context.width, static_cast<std::uint32_t>(context.bitsPerPixel));
    context.rowPadding = static_cast<std::uint16_t>(RowPadding(rowBytes));
    context.imageBytes =
        static_cast<std::int32_t>((rowBytes + context.rowPadding) * context.height);
    context.rowPadding8 = static_cast<std::uint16_t>(RowPadding(context.width));
    context.imageBytes8 =
        static_cast<std::int32_t>((context.width + context.rowPadding8) * context.height);
}

}  // namespace kvr
