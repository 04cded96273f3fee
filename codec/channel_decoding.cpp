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

bool DecodeChannel(DecoderContext& context, Channel channel) {
    if (!ReadChannelHeader(context, channel)) return false;
    if (CarriesCoefficients(context)) DecodeChannelStream(context, channel);
    return true;
}

kvr_status DecodeChannels(DecoderContext& context) {
    if (!DecodeChannel(context, Channel::Y)) return KVR_ERROR_BAD_HEADER;
    if (context.colourType == kColourTypeColour &&
        (!DecodeChannel(context, Channel::I) || !DecodeChannel(context, Channel::Q))) {
        return KVR_ERROR_BAD_HEADER;
    }
    return KVR_OK;
}

}  // namespace kvr
