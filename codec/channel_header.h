// Parsing the file header and the channels' symbol tables into the decoder context.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

// With 'y', parses the file header at the cursor (the start of the file); with every letter,
// recomputes the derived sizes and reads the channel's symbol table at the cursor, leaving the
// cursor at the channel's coded data. Returns 0, or 1 when the signature, the version or the
// image's geometry is not one this decoder reads.
[[nodiscard]] std::int16_t ReadChannelHeader(DecoderContext& context, char letter);
