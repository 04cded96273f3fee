#include "desktop/pixbuf/frame_drawing.h"

#include <algorithm>
#include <memory>
#include <new>

namespace kvr::desktop {

namespace {

constexpr std::size_t kRgbBytes = 3;

// The source position of output position `i` of `outLength` over `shownLength`.
std::uint32_t SourceOf(std::uint32_t i, std::uint32_t shownLength, std::uint32_t outLength) {
    return static_cast<std::uint32_t>(std::uint64_t{i} * shownLength / outLength);
}

}  // namespace

kvr_status DrawFrame(const kvr_frame& frame, PictureSize shown, std::uint8_t* out,
                     PictureSize outSize, std::size_t stride) {
    const std::size_t frameStride = std::size_t{frame.width} * kRgbBytes;
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow)
                                               std::uint8_t[frameStride * frame.height]);
    if (pixels == nullptr) return KVR_ERROR_OUT_OF_MEMORY;
    const kvr_status status =
        kvr_frame_get_pixels(&frame, KVR_FORMAT_RGB, pixels.get(), frameStride);
    if (status != KVR_OK) return status;

    shown.width = std::min(shown.width, frame.width);
    shown.height = std::min(shown.height, frame.height);
    std::unique_ptr<std::uint32_t[]> columns(new (std::nothrow) std::uint32_t[outSize.width]);
    if (columns == nullptr) return KVR_ERROR_OUT_OF_MEMORY;
    for (std::uint32_t x = 0; x < outSize.width; ++x)
        columns[x] =
            SourceOf(x, shown.width, outSize.width) * static_cast<std::uint32_t>(kRgbBytes);

    // The rows are bottom-up in the planes, so the padding beyond the picture comes first
    // top-down. An output row made from the same source row as the one above is a copy of it.
    const std::uint8_t* top = pixels.get() + (frame.height - shown.height) * frameStride;
    for (std::uint32_t y = 0; y < outSize.height; ++y) {
        const std::uint32_t source = SourceOf(y, shown.height, outSize.height);
        std::uint8_t* to = out + y * stride;
        if (y > 0 && source == SourceOf(y - 1, shown.height, outSize.height)) {
            std::copy_n(to - stride, outSize.width * kRgbBytes, to);
            continue;
        }
        const std::uint8_t* from = top + source * frameStride;
        for (std::uint32_t x = 0; x < outSize.width; ++x)
            std::copy_n(from + columns[x], kRgbBytes, to + x * kRgbBytes);
    }
    return KVR_OK;
}

}  // namespace kvr::desktop
