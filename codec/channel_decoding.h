// Decoding a file's channels into their planes: Y, then I and Q for colour pictures.
#pragma once

#include "codec/decoder_context.h"
#include "kvr/kvr.h"

namespace kvr {

// Reads the channel's header or symbol table and, in files that carry coded coefficients,
// decodes its data into the channel's plane.
[[nodiscard]] kvr_status DecodeChannel(DecoderContext& context, Channel channel);

// Decodes every channel of the picture into the context's planes, which must be zero, and runs
// the first `steps` steps of the reconstruction on them, for a decode in which nobody looks at
// the levels on the way. The channels of a colour picture are decoded on up to `threads`
// threads at once, each reconstructed as soon as its levels are there: I and Q once decoded,
// Y's coarser levels while its finest are still decoding.
[[nodiscard]] kvr_status DecodeChannels(DecoderContext& context, int threads, int steps = 0);

}  // namespace kvr
