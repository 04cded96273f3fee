/*
 * Turns the decoded planes into the finished bitmap, through the drawing path when the context has
 * a window. Without one, the needed channels are synthesized in full before a single conversion
 * reads them, and a failing step returns 1 before that conversion.
 */
#include "render/render_decoded_image.h"

#include "codec/format.h"
#include "codec/inverse_transform.h"
#include "render/colour_conversion.h"
#include "render/progressive_drawing.h"

std::int16_t RenderAtOnce(DecoderContext& context, std::uint8_t* outputBits) {
    if (context.colourType == kColourTypeGrey) {
        if (SynthesizeAllLevels(context, context.planeY, 'y') != 0) return 1;
        ConvertGreyImage(context, outputBits);
        return 0;
    }
    for (char letter : kChannelLetters) {
        if (SynthesizeAllLevels(context, ChannelPlane(context, letter), letter) != 0) return 1;
    }
    // The version is compared as the character '3', not the number; other versions share the
    // second conversion.
    if (MinorVersion(context) == '3') {
        ConvertYiqImageV3(context, outputBits);
    } else {
        ConvertYiqImage(context, outputBits);
    }
    return 0;
}

std::int16_t RenderDecodedImage(DecoderContext& context, std::uint8_t* outputBits) {
    return context.window != nullptr ? RenderIncrementally(context, outputBits)
                                     : RenderAtOnce(context, outputBits);
}
