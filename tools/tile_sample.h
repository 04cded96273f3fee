// A smaller picture made of tiles of a larger one, spread over all of it: what a trial can code
// in a fraction of the time to tell how the whole picture's file runs against its estimate.
#pragma once

#include <cstdint>

#include "encoder/source_image.h"

namespace kvr::tool {

// Every `share`-th whole tile of `side` x `side` pixels along each row of tiles, starting one
// tile further on each row, side by side in rows as tall as the picture's; the last row of
// tiles may be cut short as the picture's is. False, and `sample` untouched, where fewer than
// two tiles would make each row.
bool SampleOfTiles(const encoder::SourceImage& image, std::uint32_t side, std::uint32_t share,
                   encoder::SourceImage& sample);

}  // namespace kvr::tool
