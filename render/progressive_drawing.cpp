/*
 * Decodes an image level by level and shows each level in the window, stretched to the window's
 * size, while the next is computed. RenderIncrementally picks the grey or the colour loop; each
 * loop draws the current level, synthesises the next one and finally converts the full image. The
 * context carries the shared state: outputBits serves as scratch space for the previews and then
 * receives the final image, and drawInfo describes the bits being drawn. Without a device context
 * the decoding runs in full and only the drawing is skipped.
 */
#include "render/progressive_drawing.h"

#include <algorithm>
#include <cstdlib>

#include "codec/display_depth.h"
#include "codec/global_memory.h"
#include "codec/image_geometry.h"
#include "codec/inverse_transform.h"
#include "codec/little_endian.h"
#include "render/colour_conversion.h"
#include "render/packed_bitmap.h"
#include "render/palette_objects.h"
#include "render/palette_quantizer.h"
#include "render/palette_tables.h"

// All zero until DrawAndSynthesizeColour copies the uniform palette in, so IndexColourLevel
// depends on that step when no palette was handed in.
PaletteTriples uniformTriples;

namespace {

constexpr int kPaletteColours = 256;

struct Level {
    std::uint32_t w;
    std::uint32_t h;
    int divisor;
};

// Each step doubles the size. With 3 levels and a padded width of 512, step 0 gives width 64 and
// divisor 8, and step 2 gives width 256 and divisor 2.
Level LevelOf(const DecoderContext& context, int step) {
    const int k = context.levels - step;
    return {context.paddedWidth >> k, context.paddedHeight >> k, 1 << k};
}

bool IsGrey(const DecoderContext& context) {
    return context.colourType == kColourTypeGrey;
}

bool PaletteDisplay(const DecoderContext& context) {
    return context.displayBitsPerPixel < kTrueColourBits;
}

// The context describes the level, not the image, while a level is mapped to a palette.
class LevelSizes {
  public:
    // The old sizes are saved in the initialiser list, before the body overwrites them. The row
    // sizes are computed again so that padding and buffer sizes match the level.
    LevelSizes(DecoderContext& context, const Level& level)
        : context_(context), saved_{context.width, context.height} {
        context.width = level.w;
        context.height = level.h;
        ComputeRowSizes(context);
    }
    // Runs on every return from the scope, so a failed mapping cannot leave the level's sizes
    // behind for the next synthesis.
    ~LevelSizes() {
        context_.width = saved_.width;
        context_.height = saved_.height;
        ComputeRowSizes(context_);
    }
    // A copy would restore the sizes a second time, perhaps over newer ones.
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

// The colour table directly follows the header, with four bytes per entry: the three components
// and a reserved byte that is set to 0.
void FillColourTable(std::uint8_t* drawInfo, const PaletteTriples& triples) {
    std::uint8_t* entry = drawInfo + kInfoHeaderBytes;
    for (int i = 0; i < kPaletteEntries; ++i, entry += 4) {
        std::copy_n(triples.begin() + 3 * i, 3, entry);
        entry[3] = 0;
    }
}

// The bits are read through context.drawInfo, so SetDrawHeader must already have run for the same
// level.
void StretchToWindow(const DecoderContext& context, HDC dc, const std::uint8_t* bits,
                     const Level& level) {
    // The rectangle is in screen coordinates, so only its differences are used, as width and
    // height.
    RECT rect{};
    GetWindowRect(context.window, &rect);
    StretchDIBits(dc, 0, 0, std::abs(rect.right - rect.left), std::abs(rect.bottom - rect.top), 0,
                  0, static_cast<int>(level.w), static_cast<int>(level.h), bits,
                  reinterpret_cast<const BITMAPINFO*>(context.drawInfo), DIB_RGB_COLORS, SRCCOPY);
    InvalidateRect(context.window, nullptr, FALSE);
}

// Maps the grey level at outputBits to the handed-in palette, in place; false when it cannot.
bool IndexGreyLevel(DecoderContext& context, const Level& level) {
    // Must come before the stride is formed, since rowPadding8 has to be that of the level.
    const LevelSizes sizes(context, level);
    const std::size_t pixels = std::size_t{level.w} * level.h;
    // The quantizer takes triples, so each grey value is written three times into a packed buffer.
    std::uint8_t* triples = NewBlock(3 * pixels);
    if (triples == nullptr) return false;
    const std::size_t stride = level.w + context.rowPadding8;
    for (std::uint32_t r = 0; r < level.h; ++r) {
        for (std::uint32_t x = 0; x < level.w; ++x) {
            std::fill_n(triples + 3 * (std::size_t{r} * level.w + x), 3,
                        context.outputBits[r * stride + x]);
        }
    }
    const bool mapped =
        QuantizeInPlace(context, triples, 0, 1, context.palette, kPaletteColours) != 0;
    // The indices come back packed at the start of the buffer and are spread over the padded rows
    // again. On failure outputBits still holds the grey values.
    if (mapped) {
        for (std::uint32_t r = 0; r < level.h; ++r) {
            std::copy_n(triples + std::size_t{r} * level.w, level.w,
                        context.outputBits + r * stride);
        }
    }
    FreeBlock(triples);
    return mapped;
}

}  // namespace

void SetDrawHeader(const DecoderContext& context, int colourType, std::uint8_t* header,
                   std::uint32_t w, std::uint32_t h) {
    const bool eightBit = colourType == kColourTypeGrey || PaletteDisplay(context);
    WriteInfoHeader(header, eightBit ? 8 : 24);
    SetBitmapSize(header, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    // A 24-bit bitmap has no colour table here, so both counts are 0.
    StoreLE32(header + kInfoColoursUsed, eightBit ? kPaletteColours : 0);
    StoreLE32(header + kInfoColoursImportant, eightBit ? kPaletteColours : 0);
}

void DrawGreyLevel(DecoderContext& context, int step, HDC dc) {
    // The loops below test dc themselves, so the message concerns other callers.
    if (dc == nullptr) {
        MessageBoxA(nullptr, "NULL HDC!!", "ERROR", MB_OK);
        return;
    }
    const Level level = LevelOf(context, step);
    SetDrawHeader(context, context.colourType, context.drawInfo, level.w, level.h);
    // Runs while the context still describes the whole image; the level's size is passed as
    // arguments.
    ConvertGreyLevel(context, context.outputBits, level.h, level.w, level.divisor);
    // A level that cannot be mapped is merely not shown, and the grey decoding goes on.
    if (context.usePalette && !IndexGreyLevel(context, level)) return;
    StretchToWindow(context, dc, context.outputBits, level);
}

// Returns 0 on success and 1 on failure, the reverse of the quantizer, whose 0 means failure. The
// context must already describe the level, because the padding and both block sizes are read from
// it.
std::int16_t IndexColourLevel(DecoderContext& context, std::uint8_t* destination, std::uint32_t h,
                              std::uint32_t w) {
    std::uint8_t* palette = context.usePalette ? context.palette : uniformTriples.data();
    // Bitmap rows are padded to four bytes, so a 24-bit row without padding has a width divisible
    // by four, and its 8-bit row needs none either. Both buffers are then packed and no copies are
    // needed.
    if (context.rowPadding == 0) {
        return QuantizeToBuffer(context, context.outputBits, destination, 0, 1, palette,
                                kPaletteColours) == 0;
    }
    std::uint8_t* indices = NewBlock(static_cast<std::size_t>(context.imageBytes8));
    std::uint8_t* pixels = NewBlock(static_cast<std::size_t>(context.imageBytes));
    bool mapped = false;
    if (indices != nullptr && pixels != nullptr) {
        const std::size_t rowBytes = 3 * std::size_t{w};
        // Removes the row padding, which the quantizer would otherwise read as pixels.
        for (std::uint32_t r = 0; r < h; ++r) {
            std::copy_n(context.outputBits + r * (rowBytes + context.rowPadding), rowBytes,
                        pixels + r * rowBytes);
        }
        mapped = QuantizeToBuffer(context, pixels, indices, 0, 1, palette, kPaletteColours) != 0;
    }
    if (mapped) {
        // Puts the padding back for the 8-bit rows; the padding bytes themselves are not written.
        for (std::uint32_t r = 0; r < h; ++r) {
            std::copy_n(indices + std::size_t{r} * w, w,
                        destination + r * (w + context.rowPadding8));
        }
    }
    FreeBlock(indices);
    FreeBlock(pixels);
    return mapped ? 0 : 1;
}

std::int16_t DrawColourLevel(DecoderContext& context, int step, HDC dc) {
    if (dc == nullptr) {
        MessageBoxA(nullptr, "NULL HDC!!", "ERROR", MB_OK);
        return 1;
    }
    const Level level = LevelOf(context, step);
    SetDrawHeader(context, context.colourType, context.drawInfo, level.w, level.h);
    if (MinorVersion(context) == '3') {
        ConvertYiqLevelV3(context, context.outputBits, level.h, level.w, level.divisor);
    } else {
        ConvertYiqLevel(context, context.outputBits, level.h, level.w, level.divisor);
    }
    if (!PaletteDisplay(context)) {
        StretchToWindow(context, dc, context.outputBits, level);
        return 0;
    }
    // Declared outside the block because the indices are drawn after LevelSizes has restored the
    // image's sizes.
    std::uint8_t* indices = nullptr;
    {
        const LevelSizes sizes(context, level);
        // imageBytes8 is the level's size here, so the block must be allocated inside this scope.
        indices = NewBlock(static_cast<std::size_t>(context.imageBytes8));
        if (indices == nullptr) return 1;
        if (IndexColourLevel(context, indices, level.h, level.w) != 0) {
            FreeBlock(indices);
            return 1;
        }
    }
    StretchToWindow(context, dc, indices, level);
    FreeBlock(indices);
    return 0;
}

namespace {

std::int16_t DrawAndSynthesizeGrey(DecoderContext& context, HDC dc) {
    if (dc != nullptr && !context.usePalette) {
        // With the ramp as colour table a grey value is its own index, so the level needs no
        // mapping.
        FillColourTable(context.drawInfo, greyRamp);
        RealizeDrawPalette(dc, context.drawInfo, context);
    }
    // Drawing comes first because synthesis replaces the level in the plane with the next larger
    // one.
    for (int step = 0; step < context.levels; ++step) {
        if (dc != nullptr) DrawGreyLevel(context, step, dc);
        if (SynthesizeLevel(context, context.planeY, 'y', step) != 0) return 1;
    }
    // The previews used outputBits as scratch space, so the full image is written last.
    ConvertGreyImage(context, context.outputBits);
    return 0;
}

std::int16_t DrawAndSynthesizeColour(DecoderContext& context, HDC dc) {
    if (dc != nullptr && PaletteDisplay(context)) {
        if (!context.usePalette) {
            uniformTriples = uniformPalette;
            FillColourTable(context.drawInfo, uniformTriples);
        }
        RealizeDrawPalette(dc, context.drawInfo, context);
    }
    for (int step = 0; step < context.levels; ++step) {
        // Unlike in the grey loop, a level that cannot be drawn ends the decoding with an error.
        if (dc != nullptr && DrawColourLevel(context, step, dc) != 0) return 1;
        // All channels must reach the next level before it is drawn, as the conversion combines
        // them.
        for (char letter : kChannelLetters) {
            if (SynthesizeLevel(context, ChannelPlane(context, letter), letter, step) != 0)
                return 1;
        }
    }
    ReleaseDrawPalette(dc, context);
    if (MinorVersion(context) == '3') {
        ConvertYiqImageV3(context, context.outputBits);
    } else {
        ConvertYiqImage(context, context.outputBits);
    }
    return 0;
}

}  // namespace

std::int16_t RenderIncrementally(DecoderContext& context, std::uint8_t* outputBits) {
    // GetDC may return null; the loops then decode without drawing.
    const HDC dc = GetDC(context.window);
    // Must be set before the loops, which reach the buffer only through the context.
    context.outputBits = outputBits;
    const std::int16_t result =
        IsGrey(context) ? DrawAndSynthesizeGrey(context, dc) : DrawAndSynthesizeColour(context, dc);
    // Released on every way out, after a failure too.
    ReleaseDrawPalette(dc, context);
    if (dc != nullptr) ReleaseDC(context.window, dc);
    return result;
}
