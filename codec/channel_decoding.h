// Decoding a file's channels into their planes: Y, then I and Q for colour pictures.
#pragma once

#include "codec/decoder_context.h"
#include "codec/level_reconstruction.h"
#include "kvr/kvr.h"

namespace kvr {

// Reads the channel's header or symbol table and, in files that carry coded coefficients,
// decodes its data into the channel's plane.
[[nodiscard]] kvr_status DecodeChannel(DecoderContext& context, Channel channel);

// Decodes every channel of the picture into the context's planes, which must be zero, runs the
// first `steps` steps of the reconstruction on them and then, when given, the last step (all the
// others being `steps`): for a decode in which nobody looks at the levels on the way. The
// channels of a colour picture are decoded on up to `threads` threads at once, and each piece
// of the reconstruction made as soon as what it reads is there: the steps of I and Q once they
// are decoded, those of Y while its finest level still decodes, each strip of the last step
// behind the rows of Y's last band.
[[nodiscard]] kvr_status DecodeChannels(DecoderContext& context, int threads, int steps = 0,
                                        const LastStep& last = {});

}  // namespace kvr
