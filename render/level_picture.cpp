/*
 * Turns the partly reconstructed planes into a drawable picture, choosing the path by colour type
 * and display depth. MakeLevelPicture works out the level's size, writes the header and has the
 * samples converted into outputBits; where palette indices are needed, a quantizer pass over
 * packed rows follows. That pass takes its sizes from the context, so LevelSizes swaps them
 * meanwhile. FillLevelColours writes the colour table separately and must choose the same palette
 * as the mapping, or the indices would be drawn in wrong colours.
 */
#include "render/level_picture.h"

#include <algorithm>

#include "codec/image_geometry.h"
#include "codec/little_endian.h"
#include "platform/memory_blocks.h"
#include "render/colour_conversion.h"
#include "render/display_depth.h"
#include "render/packed_bitmap.h"
#include "render/palette_quantizer.h"

namespace kvr {

namespace {

constexpr int kPaletteColours = 256;

struct Level {
    std::uint32_t w;
    std::uint32_t h;
    int divisor;
};

// With k = levels - step, a padded size of 128 x 64 and 4 levels give 8 x 4 with divisor 16 at
// step 0, and 64 x 32 with divisor 2 at step 3. step must not exceed levels, as a negative shift
// is undefined.
Level LevelOf(const DecoderContext& context, int step) {
    const int k = context.levels - step;
    return {context.paddedWidth >> k, context.paddedHeight >> k, 1 << k};
}

bool IsGrey(const DecoderContext& context) {
    return context.colourType == kColourTypeGrey;
}

// The context describes the level, not the image, while a level is mapped to a palette.
class LevelSizes {
  public:
    // The old sizes are saved in the initializer list, before the body overwrites them. Row sizes
    // and paddings follow from width and height, so the destructor recomputes them too, on early
    // returns as well.
    LevelSizes(DecoderContext& context, const Level& level)
        : context_(context), saved_{context.width, context.height} {
        context.width = level.w;
        context.height = level.h;
        ComputeRowSizes(context);
    }
    ~LevelSizes() {
        context_.width = saved_.width;
        context_.height = saved_.height;
        ComputeRowSizes(context_);
    }
    LevelSizes(const LevelSizes&) = delete;
    LevelSizes& operator=(const LevelSizes&) = delete;

  private:
    DecoderContext& context_;
    struct {
        std::uint32_t width;
        std::uint32_t height;
    } saved_;
};

std::uint8_t* NewBlock(std::size_t bytes) {
    return static_cast<std::uint8_t*>(AllocZeroed(bytes));
}

// Triples are 3 bytes apart and table entries 4, so colour i lands at kInfoHeaderBytes + 4 * i,
// with the reserved fourth byte zero.
void FillColourTable(std::uint8_t* drawInfo, const std::uint8_t* triples) {
    std::uint8_t* entry = drawInfo + kInfoHeaderBytes;
    for (int i = 0; i < kPaletteEntries; ++i, entry += 4) {
        std::copy_n(triples + 3 * i, 3, entry);
        entry[3] = 0;
    }
}

// Maps the grey level at outputBits to the handed-in palette, in place; false when it cannot.
bool IndexGreyLevel(DecoderContext& context, const Level& level) {
    const LevelSizes sizes(context, level);
    const std::size_t pixels = std::size_t{level.w} * level.h;
    std::uint8_t* triples = NewBlock(3 * pixels);
    if (triples == nullptr) return false;
    // rowPadding8 is already the level's, because sizes was built first: a level 6 wide has a
    // stride of 8.
    const std::size_t stride = level.w + context.rowPadding8;
    for (std::uint32_t r = 0; r < level.h; ++r) {
        for (std::uint32_t x = 0; x < level.w; ++x) {
            std::fill_n(triples + 3 * (std::size_t{r} * level.w + x), 3,
                        context.outputBits[r * stride + x]);
        }
    }
    // Needs packed triples (g, g, g). The indices replace them from the start of the block, w to a
    // row, and go back to the padded rows only on success.
    const bool mapped = QuantizeInPlace(context, triples, DitherMode::None, 1, context.palette,
                                        kPaletteColours) != 0;
    if (mapped) {
        for (std::uint32_t r = 0; r < level.h; ++r) {
            std::copy_n(triples + std::size_t{r} * level.w, level.w,
                        context.outputBits + r * stride);
        }
    }
    FreeBlock(triples);
    return mapped;
}

void MakeGreyPicture(DecoderContext& context, const Level& level, LevelPicture& picture) {
    ConvertGreyLevel(context, context.outputBits, level.w, level.h, level.divisor);
    // Unmapped samples are grey values, which the palette in the colour table would show wrongly,
    // so bits then stays null.
    if (context.usePalette && !IndexGreyLevel(context, level)) return;
    picture.bits = context.outputBits;
}

kvr_status MakeColourPicture(DecoderContext& context, const Level& level, PaletteTriples& uniform,
                             LevelPicture& picture) {
    if (MinorVersion(context) == '3') {
        ConvertYiqLevelV3(context, context.outputBits, level.w, level.h, level.divisor);
    } else {
        ConvertYiqLevel(context, context.outputBits, level.w, level.h, level.divisor);
    }
    if (!IsPaletteDisplay(context.displayBitsPerPixel)) {
        picture.bits = context.outputBits;
        return KVR_OK;
    }
    const LevelSizes sizes(context, level);
    // imageBytes8 is the level's size here, as sizes has just recomputed it. The picture owns the
    // block from now on, so its destructor frees it after the failure return as well.
    picture.ownBits = NewBlock(static_cast<std::size_t>(context.imageBytes8));
    std::uint8_t* palette = context.usePalette ? context.palette : uniform.data();
    if (picture.ownBits == nullptr ||
        !IndexColourLevel(context, picture.ownBits, palette, level.w, level.h)) {
        return KVR_ERROR_OUT_OF_MEMORY;
    }
    picture.bits = picture.ownBits;
    return KVR_OK;
}

}  // namespace

LevelPicture::~LevelPicture() {
    FreeBlock(ownBits);
}

void SetDrawHeader(const DecoderContext& context, int colourType, std::uint8_t* header,
                   std::uint32_t w, std::uint32_t h) {
    const bool eightBit =
        colourType == kColourTypeGrey || IsPaletteDisplay(context.displayBitsPerPixel);
    WriteInfoHeader(header, eightBit ? 8 : 24);
    SetBitmapSize(header, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    StoreLE32(header + kInfoColoursUsed, eightBit ? kPaletteColours : 0);
    StoreLE32(header + kInfoColoursImportant, eightBit ? kPaletteColours : 0);
}

void FillLevelColours(DecoderContext& context, const PaletteTriples& uniform) {
    const bool eightBitOutput = IsGrey(context) || IsPaletteDisplay(context.displayBitsPerPixel);
    if (context.usePalette && eightBitOutput) {
        FillColourTable(context.drawInfo, context.palette);
    } else if (!IsGrey(context) && IsPaletteDisplay(context.displayBitsPerPixel)) {
        FillColourTable(context.drawInfo, uniform.data());
    } else {
        // Also reached for colour images on displays without a palette, whose 24-bit pictures use
        // no colour table.
        FillColourTable(context.drawInfo, greyRamp.data());
    }
}

bool IndexColourLevel(DecoderContext& context, std::uint8_t* destination, std::uint8_t* palette,
                      std::uint32_t w, std::uint32_t h) {
    // 3 * w is a multiple of 4 only when w is, so without padding in the 24-bit rows the index
    // rows need none either and can go straight to destination. A level 10 wide goes the other
    // way: rows of 30 + 2 bytes are packed to 30, and each 10 indices are then spread to rows of
    // 12.
    if (context.rowPadding == 0) {
        return QuantizeToBuffer(context, context.outputBits, destination, DitherMode::None, 1,
                                palette, kPaletteColours) != 0;
    }
    std::uint8_t* indices = NewBlock(static_cast<std::size_t>(context.imageBytes8));
    std::uint8_t* pixels = NewBlock(static_cast<std::size_t>(context.imageBytes));
    bool mapped = false;
    if (indices != nullptr && pixels != nullptr) {
        const std::size_t rowBytes = 3 * std::size_t{w};
        for (std::uint32_t r = 0; r < h; ++r) {
            std::copy_n(context.outputBits + r * (rowBytes + context.rowPadding), rowBytes,
                        pixels + r * rowBytes);
        }
        mapped = QuantizeToBuffer(context, pixels, indices, DitherMode::None, 1, palette,
                                  kPaletteColours) != 0;
    }
    if (mapped) {
        for (std::uint32_t r = 0; r < h; ++r) {
            std::copy_n(indices + std::size_t{r} * w, w,
                        destination + r * (w + context.rowPadding8));
        }
    }
    FreeBlock(indices);
    FreeBlock(pixels);
    return mapped;
}

// Needs a fresh picture, since ownBits is set without freeing an earlier block.
kvr_status MakeLevelPicture(DecoderContext& context, int step, PaletteTriples& uniform,
                            LevelPicture& picture) {
    const Level level = LevelOf(context, step);
    picture.width = level.w;
    picture.height = level.h;
    SetDrawHeader(context, context.colourType, context.drawInfo, level.w, level.h);
    if (IsGrey(context)) {
        MakeGreyPicture(context, level, picture);
        return KVR_OK;
    }
    return MakeColourPicture(context, level, uniform, picture);
}

}  // namespace kvr
