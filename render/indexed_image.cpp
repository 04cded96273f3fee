#include "render/indexed_image.h"

#include <algorithm>
#include <cstddef>

#include "codec/format.h"
#include "platform/memory_blocks.h"
#include "render/palette_quantizer.h"
#include "render/palette_tables.h"

namespace kvr {

namespace {

// A colour type that the palette step also takes for grey.
constexpr int kColourTypeGreyAlternative = 622;

std::size_t PixelCount(const DecoderContext& context) {
    return std::size_t{context.width} * std::size_t{context.height};
}

bool Quantize(const DecoderContext& context, std::uint8_t* triples, std::uint8_t* palette,
              int threads) {
    const DitherMode dither = context.ditherOn ? DitherMode::FloydSteinberg : DitherMode::None;
    return QuantizeInPlace(context, triples, dither, context.usePalette != 0, palette,
                           kPaletteEntries, threads) != 0;
}

// The rows at outputBits, at the image's depth, as triples without alignment bytes. A grey
// image's sample is the first byte of each pixel: the pixel itself in 8-bit rows, and one of
// three equal bytes where the decoder wrote a grey colour type as colour rows.
void PackTriples(const DecoderContext& context, bool grey, std::uint8_t* triples) {
    const std::size_t pixelBytes = static_cast<std::size_t>(context.bitsPerPixel / 8);
    const std::size_t stride = context.width * pixelBytes + context.rowPadding;
    const std::uint8_t* row = context.outputBits;
    for (std::uint32_t y = 0; y < context.height; ++y, row += stride) {
        const std::uint8_t* pixel = row;
        for (std::uint32_t x = 0; x < context.width; ++x, pixel += pixelBytes) {
            for (int k = 0; k < 3; ++k) *triples++ = pixel[grey ? 0 : k];
        }
    }
}

// The alignment bytes are written too: after a colour image they would still hold pieces of
// its 24-bit rows.
void WriteIndexRows(const DecoderContext& context, const std::uint8_t* indices) {
    std::uint8_t* row = context.outputBits;
    for (std::uint32_t y = 0; y < context.height; ++y, indices += context.width) {
        row = std::copy_n(indices, context.width, row);
        row = std::fill_n(row, context.rowPadding8, std::uint8_t{0});
    }
}

bool ConvertThroughCopy(const DecoderContext& context, bool grey, std::uint8_t* palette,
                        int threads) {
    auto* triples = static_cast<std::uint8_t*>(AllocZeroed(3 * PixelCount(context)));
    if (triples == nullptr) return false;
    PackTriples(context, grey, triples);
    const bool mapped = Quantize(context, triples, palette, threads);
    if (mapped) WriteIndexRows(context, triples);
    FreeBlock(triples);
    return mapped;
}

}  // namespace

bool ConvertToIndexedImage(DecoderContext& context, std::uint8_t* palette, int threads) {
    const int colourType = context.colourType;
    const bool grey = colourType == kColourTypeGrey || colourType == kColourTypeGreyAlternative;
    if (!grey && colourType != kColourTypeColour) return false;
    if (grey && context.usePalette == 0 && colourType == kColourTypeGrey) {
        std::copy(greyRamp.begin(), greyRamp.end(), palette);
        return true;
    }
    // Rows of 24-bit pixels without alignment bytes are already packed triples, and their
    // width is a multiple of 4, so the indices form 8-bit rows that need none either.
    if (!grey && context.rowPadding == 0)
        return Quantize(context, context.outputBits, palette, threads);
    return ConvertThroughCopy(context, grey, palette, threads);
}

}  // namespace kvr
