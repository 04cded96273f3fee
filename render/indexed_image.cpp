#include "render/indexed_image.h"

#include <algorithm>

#include "codec/format.h"
#include "render/palette_tables.h"

namespace {

// A colour type that the palette step also takes for grey.
constexpr int kColourTypeGreyAlternative = 622;

}  // namespace

std::int16_t ConvertToIndexedImage(DecoderContext& context, std::uint8_t* palette) {
    const int colourType = context.colourType;
    const bool grey = colourType == kColourTypeGrey || colourType == kColourTypeGreyAlternative;
    if (!grey && colourType != kColourTypeColour) return 1;
    if (grey && context.usePalette == 0 && colourType == kColourTypeGrey) {
        std::copy(greyRamp.begin(), greyRamp.end(), palette);
        return 0;
    }
    // Mapping onto a palette of colours is not available in this build.
    return 1;
}
