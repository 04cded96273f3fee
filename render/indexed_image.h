// The palette step after decoding: the finished image becomes 8-bit palette indices.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

// Rewrites the pixels at outputBits as 8-bit indices and fills `palette` (256 blue-green-red
// triples) with their colours. A grey image (colour type 61) without a handed-in palette keeps
// its samples as indices into the grey ramp. Returns 0, or 1 on failure.
[[nodiscard]] std::int16_t ConvertToIndexedImage(DecoderContext& context, std::uint8_t* palette);
