#include "codec/channel_decoding.h"

#include "codec/channel_header.h"
#include "codec/channel_stream.h"
#include "platform/parallel.h"

namespace kvr {

namespace {

bool CarriesCoefficients(const DecoderContext& context) {
    return context.signature[kOffsetCodingMark] == kCodingMark &&
           MinorVersion(context) >= kOldestMinorVersion;
}

// The channel's coded data, in files that carry coded coefficients; its header has been read.
kvr_status DecodeData(DecoderContext& context, Channel channel) {
    NoteBytesNeeded(context, context.cursor);
    if (CarriesCoefficients(context) && !DecodeChannelStream(context, channel))
        return KVR_ERROR_OUT_OF_MEMORY;
    return KVR_OK;
}

// The luminance channel's data, then the chrominance channels of a colour picture.
kvr_status DecodeInTurn(DecoderContext& context) {
    kvr_status status = DecodeData(context, Channel::Y);
    if (status != KVR_OK || context.colourType != kColourTypeColour) return status;
    status = DecodeChannel(context, Channel::I);
    return status == KVR_OK ? DecodeChannel(context, Channel::Q) : status;
}

// Each channel from a copy of the context of its own: a channel's model and decoder start
// afresh at its block, and where a block starts the header says, so the channels need nothing
// of one another. The context is left as the decode in turn leaves it, after Q.
kvr_status DecodeSideBySide(DecoderContext& context, int threads) {
    DecoderContext copies[kChannelCount] = {context, context, context};
    copies[1].cursor = context.channels[0].nextOffset;
    copies[2].cursor = context.channels[1].nextOffset;
    kvr_status results[kChannelCount] = {KVR_OK, KVR_OK, KVR_OK};
    RunInParallel(kChannelCount, threads, [&](int c) {
        DecoderContext& copy = copies[c];
        const Channel channel = kChannels[c];
        results[c] = c == 0 || ReadChannelHeader(copy, channel) ? DecodeData(copy, channel)
                                                                : KVR_ERROR_BAD_HEADER;
    });
    context = copies[2];
    for (const DecoderContext& copy : copies) NoteBytesNeeded(context, copy.bytesNeeded);
    for (kvr_status result : results) {
        if (result != KVR_OK) return result;
    }
    return KVR_OK;
}

}  // namespace

kvr_status DecodeChannel(DecoderContext& context, Channel channel) {
    return ReadChannelHeader(context, channel) ? DecodeData(context, channel)
                                               : KVR_ERROR_BAD_HEADER;
}

kvr_status DecodeChannels(DecoderContext& context, int threads) {
    // The colour type is the one the luminance channel's header gives.
    if (!ReadChannelHeader(context, Channel::Y)) return KVR_ERROR_BAD_HEADER;
    const bool sideBySide =
        threads > 1 && context.colourType == kColourTypeColour && CarriesCoefficients(context);
    return sideBySide ? DecodeSideBySide(context, threads) : DecodeInTurn(context);
}

}  // namespace kvr
