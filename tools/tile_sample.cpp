/*
 * Builds the sample one pixel row at a time, copying runs as wide as a tile into rows packed
 * without padding.
 */
#include "tools/tile_sample.h"

#include <algorithm>
#include <cstddef>

namespace kvr::tool {

bool SampleOfTiles(const encoder::SourceImage& image, std::uint32_t side, std::uint32_t share,
                   encoder::SourceImage& sample) {
    // Counts only whole groups of `share` tiles, so a shifted tile still lies inside the row:
    // width 29, side 4 and share 3 give 7 / 3 = 2.
    const std::uint32_t taken = side == 0 || share == 0 ? 0 : image.width / side / share;
    if (taken < 2) return false;
    sample.width = taken * side;
    sample.height = image.height;
    sample.channels = image.channels;
    sample.pixels.resize(std::size_t{sample.width} * sample.height *
                         static_cast<std::size_t>(image.channels));
    const std::size_t run = std::size_t{side} * static_cast<std::size_t>(image.channels);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // Shifted from one row of tiles to the next, the tiles taken meet every column.
        const std::uint32_t shift = y / side % share;
        // With share 3 and two tiles taken, the second row of tiles has shift 1 and copies tiles 1
        // and 4.
        std::uint8_t* out = sample.pixels.data() + run * taken * y;
        for (std::uint32_t j = 0; j < taken; ++j)
            std::copy_n(image.Row(y) + run * (j * share + shift), run, out + run * j);
    }
    return true;
}

}  // namespace kvr::tool
