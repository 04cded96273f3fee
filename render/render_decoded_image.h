// The display step of decoding: the decoded planes become the finished bitmap.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

// Reconstructs the planes and converts them into `outputBits`. Returns 0, or 1 on failure.
[[nodiscard]] std::int16_t RenderDecodedImage(DecoderContext& context, std::uint8_t* outputBits);

// Reconstructs every channel completely, then converts once: grey images from Y alone, every
// other colour type from Y, I and Q in the byte order of the file's version.
[[nodiscard]] std::int16_t RenderAtOnce(DecoderContext& context, std::uint8_t* outputBits);
