/*
 * Rebuilds the picture from quantized channels and measures it in one of two ways. MeanPlaneErrors
 * stops at the synthesised planes and takes one at a time, while MeasureDecodedPicture keeps them
 * all, has DecodedRows turn them into bitmap rows and compares those with the source. Both pass a
 * DecoderContext along that must first hold the layout's sizes and then gathers each channel's
 * parameters. A failed synthesis travels up as an empty vector and ends in zero means or a default
 * DecodedError.
 */
#include "encoder/reconstruction.h"

#include <algorithm>
#include <cmath>

#include "codec/image_geometry.h"
#include "codec/inverse_transform.h"
#include "encoder/colour_forward.h"
#include "render/byte_clamp_table.h"
#include "render/colour_conversion.h"

namespace kvr::encoder {

namespace {

// The plane the decoder synthesises from channel `c`, in a context that holds the layout's
// sizes; empty when it cannot be had.
std::vector<std::int16_t> DecodedPlane(const ImageLayout& layout,
                                       const std::vector<QuantizedChannel>& channels, std::size_t c,
                                       DecoderContext& context) {
    // The parameters go in before the synthesis, which works in place on the plane returned here.
    context.channels[c] = channels[c].params;
    std::vector<std::int16_t> plane = DecodedCoefficients(channels[c], layout);
    if (!SynthesizeAllLevels(context, plane.data(), kChannels[c])) return {};
    return plane;
}

// All planes or none: one failed channel empties the whole result, so a caller need only test the
// outer vector.
std::vector<std::vector<std::int16_t>> DecodedPlanes(const ImageLayout& layout,
                                                     const std::vector<QuantizedChannel>& channels,
                                                     DecoderContext& context) {
    context = LayoutContext(layout);
    std::vector<std::vector<std::int16_t>> planes;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        planes.push_back(DecodedPlane(layout, channels, c, context));
        if (planes.back().empty()) return {};
    }
    return planes;
}

// The bitmap rows the decoder writes: bottom-up, rows padded to 4 bytes, blue first.
std::vector<std::uint8_t> DecodedRows(const ImageLayout& layout,
                                      const std::vector<QuantizedChannel>& channels, int lumaOffset,
                                      bool redFirst, DecoderContext& context) {
    // The planes must come first, because DecodedPlanes assigns the whole context anew and would
    // wipe out the colour type, bit depth and offset set below.
    std::vector<std::vector<std::int16_t>> planes = DecodedPlanes(layout, channels, context);
    if (planes.empty()) return {};
    const bool colour = channels.size() == kChannelCount;
    context.colourType = static_cast<std::int16_t>(colour ? kColourTypeColour : kColourTypeGrey);
    context.bitsPerPixel = colour ? 24 : 8;
    // Runs once the bit depth is set and before imageBytes gives the buffer its size.
    ComputeRowSizes(context);
    // Set after DecodedPlanes, which copies the channel's own parameters over this entry.
    context.channels[0].sampleOffset = lumaOffset;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(context.imageBytes));
    // The context only borrows the planes, which end with this function; afterwards the caller
    // reads just bitsPerPixel and rowPadding from it.
    context.planeY = planes[0].data();
    if (!colour) {
        ConvertGreyImage(context, rows.data());
        return rows;
    }
    context.planeI = planes[1].data();
    context.planeQ = planes[2].data();
    (redFirst ? ConvertYiqImageV3 : ConvertYiqImage)(context, rows.data());
    return rows;
}

// The squared error of one row of decoded pixels against their source pixels.
std::int64_t SquaredErrorOfRow(const std::uint8_t* source, int sourceChannels,
                               const std::uint8_t* decoded, int decodedChannels,
                               std::uint32_t width) {
    // One square can reach 65025, so a 32-bit sum could overflow after 33025 samples.
    std::int64_t squared = 0;
    for (std::uint32_t x = 0; x < width;
         ++x, source += sourceChannels, decoded += decodedChannels) {
        if (decodedChannels == 1) {
            const int e = GreyOfPixel(source, sourceChannels) - decoded[0];
            squared += e * e;
            continue;
        }
        // The decoded bytes are blue, green, red as the display reads them, whichever order
        // the file's pixels come out in.
        for (int k = 0; k < 3; ++k) {
            // A source pixel of 200, 100, 50 in red, green, blue against decoded bytes 52, 100,
            // 197 gives errors of -2, 0 and 3, so 13 is added. A grey source compares its one byte
            // with all three.
            const int e = source[sourceChannels == 1 ? 0 : 2 - k] - decoded[k];
            squared += e * e;
        }
    }
    return squared;
}

}  // namespace

// The ratio is 255 squared over the mean squared error: a squaredSum equal to samples gives about
// 48.13 dB. No error at all returns infinity before the division by zero.
double DecodedError::Psnr() const {
    if (squaredSum == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squaredSum);
}

// A mean is positive where the source exceeds the synthesis: a sum of 410 against four decoded
// samples of 100 gives 2.5. sampleSums needs an entry for each channel, and one failed synthesis
// makes every mean zero, those already worked out included.
std::vector<double> MeanPlaneErrors(const std::vector<std::int64_t>& sampleSums,
                                    const ImageLayout& layout,
                                    const std::vector<QuantizedChannel>& channels) {
    DecoderContext context = LayoutContext(layout);
    std::vector<double> means(channels.size(), 0.0);
    // One plane at a time: only its sum is wanted, and the pages of one serve the next.
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const std::vector<std::int16_t> plane = DecodedPlane(layout, channels, c, context);
        if (plane.empty()) return std::vector<double>(channels.size(), 0.0);
        std::int64_t sum = sampleSums[c];
        for (std::uint32_t r = 0; r < layout.height; ++r) {
            const std::int16_t* decoded = plane.data() + std::size_t{r} * layout.paddedWidth;
            for (std::uint32_t x = 0; x < layout.width; ++x) sum -= decoded[x];
        }
        // The width becomes a double before the product, which could overflow in 32 bits.
        means[c] = static_cast<double>(sum) / (static_cast<double>(layout.width) * layout.height);
    }
    return means;
}

// The image must have the layout's width and height, since the rows are laid out by the one and
// walked by the other.
DecodedError MeasureDecodedPicture(const SourceImage& image, const ImageLayout& layout,
                                   const std::vector<QuantizedChannel>& channels, int lumaOffset,
                                   bool redFirst) {
    DecoderContext context;
    const std::vector<std::uint8_t> rows =
        DecodedRows(layout, channels, lumaOffset, redFirst, context);
    // Follows the same channel count by which DecodedRows picks 24 or 8 bits, so the pixel step
    // fits the rows.
    const int decodedChannels = channels.size() == kChannelCount ? 3 : 1;
    DecodedError error;
    if (rows.empty()) return error;
    const std::size_t stride =
        std::size_t{RowBytes(layout.width, context.bitsPerPixel)} + context.rowPadding;
    std::int64_t squared = 0;
    // The source runs top-down and the decoded rows bottom-up: at a height of 3, source row 0
    // meets decoded row 2.
    for (std::uint32_t y = 0; y < image.height; ++y) {
        squared += SquaredErrorOfRow(image.Row(y), image.channels,
                                     rows.data() + (image.height - 1 - y) * stride, decodedChannels,
                                     image.width);
    }
    error.squaredSum = static_cast<double>(squared);
    error.samples = std::uint64_t{image.width} * image.height * decodedChannels;
    return error;
}

}  // namespace kvr::encoder
