#include "codec/channel_decoding.h"

#include "codec/channel_header.h"
#include "codec/channel_stream.h"

namespace kvr {

namespace {

bool CarriesCoefficients(const DecoderContext& context) {
    return context.signature[kOffsetCodingMark] == kCodingMark &&
           MinorVersion(context) >= kOldestMinorVersion;
}

}  // namespace

kvr_status DecodeChannel(DecoderContext& context, Channel channel) {
    if (!ReadChannelHeader(context, channel)) return KVR_ERROR_BAD_HEADER;
    if (CarriesCoefficients(context) && !DecodeChannelStream(context, channel))
        return KVR_ERROR_OUT_OF_MEMORY;
    return KVR_OK;
}

kvr_status DecodeChannels(DecoderContext& context) {
    kvr_status status = DecodeChannel(context, Channel::Y);
    // The colour type is the one the luminance channel's header gave.
    if (status != KVR_OK || context.colourType != kColourTypeColour) return status;
    status = DecodeChannel(context, Channel::I);
    return status == KVR_OK ? DecodeChannel(context, Channel::Q) : status;
}

}  // namespace kvr
