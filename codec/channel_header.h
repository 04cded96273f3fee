// Parsing the file header and the channels' symbol tables into the decoder context.
#pragma once

#include "codec/decoder_context.h"

namespace kvr {

// With Y, parses the file header at the cursor (the start of the file); with every channel,
// recomputes the derived sizes and reads the channel's symbol table at the cursor, leaving the
// cursor at the channel's coded data. False when the signature, the version or the image's
// geometry is not one this decoder reads.
[[nodiscard]] bool ReadChannelHeader(DecoderContext& context, Channel channel);

}  // namespace kvr
