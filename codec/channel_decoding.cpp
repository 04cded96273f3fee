#include "codec/channel_decoding.h"

#include "codec/channel_header.h"
#include "codec/channel_stream.h"

namespace {

bool CarriesCoefficients(const DecoderContext& context) {
    return context.signature[kOffsetCodingMark] == kCodingMark &&
           MinorVersion(context) >= kOldestMinorVersion;
}

}  // namespace

std::int16_t DecodeChannel(DecoderContext& context, char letter) {
    if (ReadChannelHeader(context, letter) != 0) return 1;
    if (CarriesCoefficients(context) && DecodeChannelStream(context, letter) != 0) return 1;
    return 0;
}

kvr_status DecodeChannels(DecoderContext& context) {
    if (DecodeChannel(context, 'y') != 0) return KVR_ERROR_BAD_HEADER;
    if (context.colourType == kColourTypeColour &&
        (DecodeChannel(context, 'i') != 0 || DecodeChannel(context, 'q') != 0)) {
        return KVR_ERROR_BAD_HEADER;
    }
    return KVR_OK;
}
