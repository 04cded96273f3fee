/*
 * Finds a channel's plane; the array's order must match the numbering of ChannelIndex.
 */
#include "codec/decoder_context.h"

namespace kvr {

std::int16_t* ChannelPlane(const DecoderContext& context, Channel channel) {
    std::int16_t* const planes[kChannelCount] = {context.planeY, context.planeI, context.planeQ};
    return planes[ChannelIndex(channel)];
}

}  // namespace kvr
