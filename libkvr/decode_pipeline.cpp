#include "libkvr/decode_pipeline.h"

#include <algorithm>
#include <initializer_list>

#include "codec/channel_decoding.h"
#include "codec/decoder_context.h"
#include "codec/header_check.h"
#include "codec/image_geometry.h"
#include "codec/level_reconstruction.h"
#include "platform/memory_blocks.h"
#include "platform/parallel.h"
#include "render/colour_conversion.h"
#include "render/display_depth.h"
#include "render/indexed_image.h"
#include "render/level_picture.h"
#include "render/packed_bitmap.h"
#include "render/palette_tables.h"

namespace kvr {

namespace {

constexpr std::size_t kDrawInfoBytes = kInfoHeaderBytes + kColourTableBytes;

// What one decode holds besides the caller's blocks; all of it is released on every way out.
class DecodeResources {
  public:
    explicit DecodeResources(DecoderContext& context) : context_(context) {}
    ~DecodeResources() {
        FreeBlock(ownPalette);
        FreeBlock(context_.drawInfo);
        FreePlanes();
    }
    DecodeResources(const DecodeResources&) = delete;
    DecodeResources& operator=(const DecodeResources&) = delete;

    bool AllocPlanes() {
        const std::size_t bytes =
            static_cast<std::size_t>(context_.paddedArea) * sizeof(std::int16_t);
        for (std::int16_t** plane : {&context_.planeY, &context_.planeI, &context_.planeQ}) {
            *plane = static_cast<std::int16_t*>(AllocZeroed(bytes));
            if (*plane == nullptr) return false;
        }
        return true;
    }

    void FreePlanes() {
        for (std::int16_t** plane : {&context_.planeY, &context_.planeI, &context_.planeQ}) {
            FreeBlock(*plane);
            *plane = nullptr;
        }
    }

    std::uint8_t* ownPalette = nullptr;
    PaletteTriples fixed = fixedPalette;
    PaletteTriples uniform = uniformPalette;

  private:
    DecoderContext& context_;
};

void CopyPaletteToColourTable(const std::uint8_t* palette, std::uint8_t* bitmap) {
    std::uint8_t* entry = bitmap + kInfoHeaderBytes;
    for (int i = 0; i < kPaletteEntries; ++i, entry += 4) {
        std::copy_n(palette + 3 * i, 3, entry);
        entry[3] = 0;
    }
}

bool IsGrey(const DecoderContext& context) {
    return context.colourType == kColourTypeGrey;
}

// Grey pictures need 8-bit pixels everywhere, colour pictures on palette displays.
bool NeedsEightBits(const DecoderContext& context) {
    return IsGrey(context) || IsPaletteDisplay(context.displayBitsPerPixel);
}

// The palette that 8-bit pixels are mapped onto (the fixed one) or chosen into (a block of the
// decode's own); null where no palette step runs.
bool ChoosePalette(DecoderContext& context, DecodeResources& held, bool colormap) {
    std::uint8_t* given = colormap ? held.fixed.data() : nullptr;
    if (context.usePalette == 0 && NeedsEightBits(context)) {
        held.ownPalette = static_cast<std::uint8_t*>(AllocZeroed(kPaletteBytes));
        if (held.ownPalette == nullptr) return false;
        context.palette = held.ownPalette;
    } else {
        context.palette = given;
    }
    return true;
}

kvr_frame FrameOf(const DecoderContext& context, int step, const LevelPicture& picture) {
    const int bits = BitmapBitCount(context.drawInfo);
    const std::size_t rowBytes = std::size_t{picture.width} * static_cast<std::size_t>(bits / 8);
    return {step,
            context.levels,
            picture.width,
            picture.height,
            bits,
            rowBytes + RowPadding(static_cast<std::uint32_t>(rowBytes)),
            context.drawInfo,
            picture.bits};
}

// The finished planes into the bitmap's rows, in strips of rows side by side: a strip is the
// picture cut to its rows, converted into its place.
void ConvertImage(const DecoderContext& context, int threads) {
    void (*const convert)(const DecoderContext&, std::uint8_t*) = IsGrey(context) ? ConvertGreyImage
                                                                  : MinorVersion(context) == '3'
                                                                      ? ConvertYiqImageV3
                                                                      : ConvertYiqImage;
    const std::uint32_t height = context.height;
    const int strips = threads > 1 ? static_cast<int>(std::min<std::uint32_t>(
                                         static_cast<std::uint32_t>(threads) * 4, height))
                                   : 1;
    const std::size_t stride =
        RowBytes(context.width, static_cast<std::uint32_t>(context.bitsPerPixel)) +
        context.rowPadding;
    RunInParallel(strips, threads, [&](int s) {
        const std::uint32_t first =
            static_cast<std::uint32_t>(std::uint64_t{height} * static_cast<std::uint32_t>(s) /
                                       static_cast<std::uint32_t>(strips));
        const std::uint32_t end =
            static_cast<std::uint32_t>(std::uint64_t{height} * static_cast<std::uint32_t>(s + 1) /
                                       static_cast<std::uint32_t>(strips));
        DecoderContext strip = context;
        strip.height = end - first;
        const std::size_t skipped = std::size_t{first} * context.paddedWidth;
        for (std::int16_t** plane : {&strip.planeY, &strip.planeI, &strip.planeQ}) {
            if (*plane != nullptr) *plane += skipped;
        }
        convert(strip, context.outputBits + first * stride);
    });
}

// The palette step: 8-bit indices for grey pictures and palette displays.
kvr_status IndexImage(DecoderContext& context) {
    if (context.palette == nullptr || !NeedsEightBits(context)) return KVR_OK;
    if (ConvertToIndexedImage(context, context.palette)) return KVR_OK;
    return IsKnownColourType(context.colourType) ? KVR_ERROR_OUT_OF_MEMORY : KVR_ERROR_BAD_HEADER;
}

kvr_status Reconstruct(DecoderContext& context, DecodeResources& held, const FrameSink& sink,
                       int threads) {
    if (!sink) return ReconstructLevels(context, {}, threads);
    FillLevelColours(context, held.uniform);
    return ReconstructLevels(
        context,
        [&](int step) {
            LevelPicture picture;
            const kvr_status made = MakeLevelPicture(context, step, held.uniform, picture);
            if (made != KVR_OK || picture.bits == nullptr) return made;
            return sink(FrameOf(context, step, picture));
        },
        threads);
}

}  // namespace

int DefaultThreads() {
    constexpr int kMostUseful = 4;
    return std::min(AvailableThreads(), kMostUseful);
}

std::size_t BitmapCapacity(std::uint32_t width, std::uint32_t height, int bitsPerPixel) {
    return kDrawInfoBytes + static_cast<std::size_t>(PixelArrayBytes(
                                width, height, static_cast<std::uint32_t>(bitsPerPixel)));
}

kvr_status DecodePicture(const DecodeSettings& settings, const std::uint8_t* file, std::size_t size,
                         BitmapTarget target, const FrameSink& sink) {
    DecoderContext context{};
    context.fileData = file;
    context.fileLength = size;
    const kvr_status header = CheckHeader(context, settings.maxPixels);
    if (header != KVR_OK) return header;
    if (target.data == nullptr ||
        target.capacity < BitmapCapacity(context.width, context.height, context.bitsPerPixel))
        return KVR_ERROR_BUFFER_TOO_SMALL;

    const int display = settings.displayBitsPerPixel;
    context.displayBitsPerPixel = static_cast<std::int16_t>(display);
    const bool colourMapApplies = !IgnoresColourMap(display);
    context.usePalette = colourMapApplies && settings.colormap;
    context.ditherOn = IsPaletteDisplay(display) && settings.dither && !IsGrey(context);

    DecodeResources held(context);
    if (!ChoosePalette(context, held, settings.colormap)) return KVR_ERROR_OUT_OF_MEMORY;
    context.drawInfo = static_cast<std::uint8_t*>(AllocFixed(kDrawInfoBytes));
    if (context.drawInfo == nullptr) return KVR_ERROR_OUT_OF_MEMORY;

    const bool trueColourOutput = !NeedsEightBits(context);
    context.outputInfo = target.data;
    WriteInfoHeader(target.data, trueColourOutput ? 24 : 8);
    context.outputBits = target.data + (trueColourOutput ? kInfoHeaderBytes : kDrawInfoBytes);
    ComputePaddedSize(context);
    ComputeRowSizes(context);
    if (!held.AllocPlanes()) return KVR_ERROR_OUT_OF_MEMORY;

    kvr_status status = DecodeChannels(context, settings.threads);
    if (status == KVR_OK) status = Reconstruct(context, held, sink, settings.threads);
    if (status != KVR_OK) return status;
    ConvertImage(context, settings.threads);
    held.FreePlanes();
    status = IndexImage(context);
    SetBitmapSize(target.data, static_cast<std::int32_t>(context.width),
                  static_cast<std::int32_t>(context.height));
    if (!trueColourOutput && context.palette != nullptr) {
        CopyPaletteToColourTable(context.palette, target.data);
    }
    return status;
}

}  // namespace kvr
