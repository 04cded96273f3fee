#include "libkvr/decode_pipeline.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <new>

#include "codec/channel_decoding.h"
#include "codec/decoder_context.h"
#include "codec/header_check.h"
#include "codec/image_geometry.h"
#include "codec/inverse_transform.h"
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

int StripsFor(const DecoderContext& context, int threads) {
    return threads > 1 ? static_cast<int>(std::min<std::uint32_t>(
                             static_cast<std::uint32_t>(threads) * 4, context.height / 2 + 1))
                       : 1;
}

std::size_t OutputStride(const DecoderContext& context) {
    return RowBytes(context.width, static_cast<std::uint32_t>(context.bitsPerPixel)) +
           context.rowPadding;
}

// The pixels of rows first .. end - 1 from the rows of the channels' samples, each row handed
// out by `rowOf(channel, r)`.
template <typename RowOf>
void ConvertRows(const DecoderContext& context, const Strip& strip, const RowOf& rowOf) {
    const std::size_t stride = OutputStride(context);
    for (std::uint32_t r = strip.first; r < strip.end; ++r) {
        std::uint8_t* out = context.outputBits + r * stride;
        if (IsGrey(context)) {
            ConvertGreyImageRow(context, rowOf(0, r), out);
        } else {
            const std::int16_t* y = rowOf(0, r);
            const std::int16_t* i = rowOf(1, r);
            ConvertYiqImageRow(context, y, i, rowOf(2, r), out);
        }
    }
}

// A picture without levels: its planes are its samples.
void ConvertPlanes(const DecoderContext& context, int threads) {
    const int strips = StripsFor(context, threads);
    RunInParallel(strips, threads, [&](int s) {
        ConvertRows(context, StripOf(context.height, s, strips), [&](int c, std::uint32_t r) {
            return ChannelPlane(context, kChannels[c]) + std::size_t{r} * context.paddedWidth;
        });
    });
}

// The last step of the reconstruction made a row at a time, each row converted into pixels as
// it comes: the planes keep the level before, and no work buffer of the whole picture is needed.
// Chrominance made before is read as it is, and its rows go back to the system once converted,
// as StepRows gives back those it has used up.
bool ConvertLastStepStrip(const DecoderContext& context, const Strip& strip,
                          std::int16_t* const* chroma) {
    if (strip.first == strip.end) return true;
    const int channels = IsGrey(context) ? 1 : kChannelCount;
    const int stepped = chroma != nullptr ? 1 : channels;
    const int step = context.levels - 1;
    std::unique_ptr<StepRows> rows[kChannelCount];
    for (int c = 0; c < stepped; ++c) {
        const Channel channel = kChannels[c];
        rows[c].reset(new (std::nothrow) StepRows(context, ChannelPlane(context, channel), channel,
                                                  step, strip.first));
        if (rows[c] == nullptr || !rows[c]->Valid()) return false;
    }
    const std::size_t stride = context.paddedWidth;
    ConvertRows(context, strip, [&](int c, std::uint32_t r) -> const std::int16_t* {
        if (c < stepped) return rows[c]->Next();
        return chroma[c - 1] + r * stride;
    });
    for (int c = stepped; c < channels; ++c) {
        DiscardBytes(chroma[c - 1] + strip.first * stride,
                     (strip.end - strip.first) * stride * sizeof(std::int16_t));
    }
    return true;
}

// The last step in strips, for a decode that makes it: not reduced, of a picture with levels.
LastStep PixelStrips(const DecoderContext& context, int threads, int reduction) {
    if (reduction > 0 || context.levels == 0) return {};
    const int strips = StripsFor(context, threads);
    return {strips, [&context, strips](int s, std::int16_t* const* chroma) {
                return ConvertLastStepStrip(context, StripOf(context.height, s, strips), chroma);
            }};
}

// A reduced picture is the level that the reconstruction stopped at, without the rows and
// columns that hold only the padding: from here on the context describes it instead of the
// picture.
void ConvertReducedLevel(DecoderContext& context, int reduction) {
    const std::uint32_t scale = 1u << reduction;
    context.width = (context.width + scale - 1) >> reduction;
    context.height = (context.height + scale - 1) >> reduction;
    ComputeRowSizes(context);
    const int divisor = static_cast<int>(scale);
    if (IsGrey(context)) {
        ConvertGreyLevel(context, context.outputBits, context.width, context.height, divisor);
    } else if (MinorVersion(context) == '3') {
        ConvertYiqLevelV3(context, context.outputBits, context.width, context.height, divisor);
    } else {
        ConvertYiqLevel(context, context.outputBits, context.width, context.height, divisor);
    }
}

// The pixels of a picture whose last step, where it has one, is made in `last`.
kvr_status ConvertImage(DecoderContext& context, int threads, int reduction, const LastStep& last) {
    if (reduction > 0) {
        ConvertReducedLevel(context, reduction);
        return KVR_OK;
    }
    if (context.levels == 0) {
        ConvertPlanes(context, threads);
        return KVR_OK;
    }
    return MakeLastStep(last, threads);
}

// The palette step: 8-bit indices for grey pictures and palette displays.
kvr_status IndexImage(DecoderContext& context, int threads) {
    if (context.palette == nullptr || !NeedsEightBits(context)) return KVR_OK;
    if (ConvertToIndexedImage(context, context.palette, threads)) return KVR_OK;
    return IsKnownColourType(context.colourType) ? KVR_ERROR_OUT_OF_MEMORY : KVR_ERROR_BAD_HEADER;
}

// The steps made in the planes: every step but the last, which is made with the conversion
// (ConvertImage); for a reduced decode, those up to the level it makes.
int StepsInPlanes(const DecoderContext& context, int reduction) {
    return reduction > 0 ? context.levels - reduction : context.levels - 1;
}

// The steps in the planes with a picture of each level for the sink before its step, the last
// one's included; for a reduced decode, of the levels before the one it makes.
kvr_status ReconstructForSink(DecoderContext& context, DecodeResources& held, const FrameSink& sink,
                              int threads, int reduction) {
    FillLevelColours(context, held.uniform);
    const LevelObserver observer = [&](int step) {
        LevelPicture picture;
        const kvr_status made = MakeLevelPicture(context, step, held.uniform, picture);
        if (made != KVR_OK || picture.bits == nullptr) return made;
        return sink(FrameOf(context, step, picture));
    };
    const int steps = StepsInPlanes(context, reduction);
    if (steps < 0) return KVR_OK;
    const kvr_status status = ReconstructLevels(context, observer, threads, steps);
    return status == KVR_OK && reduction == 0 ? observer(steps) : status;
}

// The pixels of a decode whose bitmap is set up: the planes decoded and reconstructed, each step
// made, and the planes freed.
kvr_status MakePixels(DecoderContext& context, DecodeResources& held,
                      const DecodeSettings& settings, const FrameSink& sink,
                      std::uint64_t& bytesNeeded) {
    if (!held.AllocPlanes()) return KVR_ERROR_OUT_OF_MEMORY;
    // Where nobody looks at the levels, each channel is reconstructed, and each strip of pixels
    // made, as soon as what it needs is decoded.
    const int threads = settings.threads;
    const int reduction = ReductionOf(context, settings);
    const LastStep last = PixelStrips(context, threads, reduction);
    kvr_status status = sink ? DecodeChannels(context, threads)
                             : DecodeChannels(context, threads,
                                              std::max(StepsInPlanes(context, reduction), 0), last);
    bytesNeeded = context.bytesNeeded;
    if (status == KVR_OK && sink)
        status = ReconstructForSink(context, held, sink, threads, reduction);
    if (status == KVR_OK && (sink || last.strips == 0))
        status = ConvertImage(context, threads, reduction, last);
    if (status == KVR_OK) held.FreePlanes();
    return status;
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

int ReductionOf(const DecoderContext& context, const DecodeSettings& settings) {
    return std::min(settings.reduction, static_cast<int>(context.levels));
}

std::size_t ReducedBitmapCapacity(const DecoderContext& context, const DecodeSettings& settings) {
    const int reduction = ReductionOf(context, settings);
    const std::uint32_t scale = 1u << reduction;
    return BitmapCapacity((context.width + scale - 1) >> reduction,
                          (context.height + scale - 1) >> reduction, context.bitsPerPixel);
}

kvr_status DecodePicture(const DecodeSettings& settings, const std::uint8_t* file, std::size_t size,
                         BitmapTarget target, const FrameSink& sink, std::uint64_t& bytesNeeded) {
    DecoderContext context{};
    context.fileData = file;
    context.fileLength = size;
    bytesNeeded = 0;
    const kvr_status header = CheckHeader(context, settings.maxPixels);
    if (header != KVR_OK) return header;
    if (target.data == nullptr || target.capacity < ReducedBitmapCapacity(context, settings))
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
    context.outputBits = target.data + (trueColourOutput ? kInfoHeaderBytes : kDrawInfoBytes);
    ComputePaddedSize(context);
    ComputeRowSizes(context);
    const kvr_status made = MakePixels(context, held, settings, sink, bytesNeeded);
    // The header is written once the pixels are, however the decode ended: written first, it
    // would make its page present, and with it a huge page of the pixels' first rows, all the
    // while the planes take their most memory.
    WriteInfoHeader(target.data, trueColourOutput ? 24 : 8);
    if (made != KVR_OK) return made;
    const kvr_status status = IndexImage(context, settings.threads);
    SetBitmapSize(target.data, static_cast<std::int32_t>(context.width),
                  static_cast<std::int32_t>(context.height));
    if (!trueColourOutput && context.palette != nullptr) {
        CopyPaletteToColourTable(context.palette, target.data);
    }
    return status;
}

}  // namespace kvr
