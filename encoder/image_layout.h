// The sizes of a picture's planes, derived as the decoder derives them, and the choice of the
// number of transform levels.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "codec/band_layout.h"
#include "codec/decoder_context.h"
#include "support/status.h"

namespace kvr::encoder {

// Beyond 7 levels the coarsest approximation of a full-range picture (its samples times
// 2^levels) no longer fits the decoder's 16-bit samples.
inline constexpr int kMaxEncodedLevels = 7;

struct ImageLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t paddedWidth = 0;
    std::uint32_t paddedHeight = 0;
    int levels = 0;
};

// As many levels as keep the coarsest level at least 2 x 2 samples, up to kMaxEncodedLevels;
// pictures too narrow or too low for one level get none.
int DefaultLevels(std::uint32_t width, std::uint32_t height);

// The layout for `levels` (or the default), refused when the decoder would not accept it.
Status MakeImageLayout(std::uint32_t width, std::uint32_t height, std::optional<int> levels,
                       ImageLayout& layout);

// Every band in the order the coded data takes them: the low band, then each level from the
// coarsest, its upper-right, lower-left and lower-right bands.
std::vector<BandRect> BandsInScanOrder(const ImageLayout& layout);

// The level (0 = coarsest) of a detail band's index.
constexpr int LevelOfBand(int levels, int band) {
    return levels - 1 - band / 3;
}

// A decoder context holding the layout's sizes, as the decoder's own steps expect them.
DecoderContext LayoutContext(const ImageLayout& layout);

}  // namespace kvr::encoder
