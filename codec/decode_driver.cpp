#include "codec/decode_driver.h"

#include "codec/channel_header.h"
#include "codec/channel_stream.h"
#include "codec/display_depth.h"
#include "render/indexed_image.h"
#include "render/render_decoded_image.h"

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

std::int16_t DecodeImage(DecoderContext& context, std::uint32_t* width, std::uint32_t* height,
                         std::int32_t dither) {
    // A request for dithering counts only on palette displays; at 24 bits per pixel it is dropped.
    context.ditherOn = context.displayBitsPerPixel < kTrueColourBits && dither != 0;
    if (DecodeChannel(context, 'y') != 0) return 1;
    if (context.colourType == kColourTypeColour &&
        (DecodeChannel(context, 'i') != 0 || DecodeChannel(context, 'q') != 0)) {
        return 1;
    }
    if (RenderDecodedImage(context, context.outputBits) != 0) return 1;
    *width = context.width;
    *height = context.height;
    // Grey images need indices even on true-colour displays. Without a palette the conversion is
    // skipped and the decode still succeeds.
    const bool needsIndices =
        context.displayBitsPerPixel < kTrueColourBits || context.colourType == kColourTypeGrey;
    if (context.palette != nullptr && needsIndices &&
        ConvertToIndexedImage(context, context.palette) != 0) {
        return 1;
    }
    return 0;
}
