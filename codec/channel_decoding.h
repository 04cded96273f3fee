// Decoding a file's channels into their planes: Y, then I and Q for colour pictures.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"
#include "kvr/kvr.h"

// Reads the channel's header or symbol table and, in files that carry coded coefficients,
// decodes its data into the channel's plane. Returns 0, or 1 on failure.
[[nodiscard]] std::int16_t DecodeChannel(DecoderContext& context, char letter);

// Decodes every channel of the picture into the context's planes, which must be zero.
[[nodiscard]] kvr_status DecodeChannels(DecoderContext& context);
