// The decode driver: the channels in the order Y, I, Q, then the display step and, where an
// 8-bit result is needed, the palette step.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

// Decodes the file in the context into its bitmap and reports the image's size. Returns 0, or
// 1 on failure.
[[nodiscard]] std::int16_t DecodeImage(DecoderContext& context, std::uint32_t* width,
                                       std::uint32_t* height, std::int32_t dither);

// Reads the channel's header or symbol table and, in files that carry coded coefficients,
// decodes its data into the channel's plane. Returns 0, or 1 on failure.
[[nodiscard]] std::int16_t DecodeChannel(DecoderContext& context, char letter);
