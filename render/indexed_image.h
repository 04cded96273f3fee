// The palette step after decoding: the finished image becomes 8-bit palette indices.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

namespace kvr {

// Rewrites the pixels at outputBits as 8-bit rows of indices, each row followed by its
// alignment bytes (written as 0), and leaves their colours in `palette` (256 blue-green-red
// triples). With usePalette set the handed-in palette is mapped onto and left as it is;
// otherwise a grey image (colour type 61) keeps its samples as indices into the grey ramp, and
// any other image gets a palette chosen by median cut. Colour types 61 and 622 are grey, 62 is
// colour. Up to `threads` threads share the work, to the same result for any number. False on
// failure, leaving the pixels and the palette as they were.
[[nodiscard]] bool ConvertToIndexedImage(DecoderContext& context, std::uint8_t* palette,
                                         int threads = 1);

}  // namespace kvr
