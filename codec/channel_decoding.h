// Decoding a file's channels into their planes: Y, then I and Q for colour pictures.
#pragma once

#include "codec/decoder_context.h"
#include "kvr/kvr.h"

namespace kvr {

// Reads the channel's header or symbol table and, in files that carry coded coefficients,
// decodes its data into the channel's plane.
[[nodiscard]] kvr_status DecodeChannel(DecoderContext& context, Channel channel);

// Decodes every channel of the picture into the context's planes, which must be zero; the
// channels of a colour picture on up to `threads` threads at once.
[[nodiscard]] kvr_status DecodeChannels(DecoderContext& context, int threads);

}  // namespace kvr
