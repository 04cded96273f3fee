/*
 * Turns a picture's size and an optional level count into the padded plane sizes and band
 * rectangles the encoder works with. MakeImageLayout checks the request and fills the layout,
 * taking the padded size from the decoder's own ComputePaddedSize so that both sides agree on it.
 */
#include "encoder/image_layout.h"

#include <string>

#include "codec/image_geometry.h"

namespace kvr::encoder {

// Stops at the first count the geometry refuses: 32 x 32 gets 4 levels, since a fifth would leave
// 1 x 1.
int DefaultLevels(std::uint32_t width, std::uint32_t height) {
    int levels = 0;
    while (levels < kMaxEncodedLevels && IsSupportedGeometry(width, height, levels + 1)) ++levels;
    return levels;
}

std::vector<BandRect> BandsInScanOrder(const ImageLayout& layout) {
    // The low band is there even with 0 levels, so the list is never empty.
    std::vector<BandRect> bands = {
        LowPassBandRect(layout.levels, layout.paddedWidth, layout.paddedHeight)};
    for (int level = 0; level < layout.levels; ++level) {
        for (DetailBand band : kDetailBandOrder) {
            bands.push_back(DetailBandRect(layout.levels, layout.paddedWidth, layout.paddedHeight,
                                           level, band));
        }
    }
    return bands;
}

DecoderContext LayoutContext(const ImageLayout& layout) {
    DecoderContext context{};
    context.width = layout.width;
    context.height = layout.height;
    context.levels = static_cast<std::uint16_t>(layout.levels);
    // Comes last because it works from the sizes and levels set above.
    ComputePaddedSize(context);
    return context;
}

Status MakeImageLayout(std::uint32_t width, std::uint32_t height, std::optional<int> levels,
                       ImageLayout& layout) {
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
        return Status::Error("the picture is " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels; each side must be 1 to " +
                             std::to_string(kMaxDimension));
    }
    const int chosen = levels.value_or(DefaultLevels(width, height));
    // The negative test must precede the cast, which would turn -1 into a huge unsigned count.
    if (chosen < 0 || chosen > kMaxEncodedLevels ||
        !IsSupportedGeometry(width, height, static_cast<std::uint32_t>(chosen))) {
        return Status::Error(std::to_string(chosen) + " levels do not suit a " +
                             std::to_string(width) + " x " + std::to_string(height) +
                             " picture: at most " + std::to_string(DefaultLevels(width, height)) +
                             " keep the coarsest "
                             "level at least 2 x 2");
    }
    // Written only after both checks, so a refused request leaves the caller's layout as it was.
    layout.width = width;
    layout.height = height;
    layout.levels = chosen;
    const DecoderContext context = LayoutContext(layout);
    layout.paddedWidth = context.paddedWidth;
    layout.paddedHeight = context.paddedHeight;
    return Status::Ok();
}

}  // namespace kvr::encoder
