#include "render/colour_conversion.h"

#include <algorithm>
#include <cstddef>

#include "codec/image_geometry.h"
#include "render/byte_clamp_table.h"
#include "render/colour_tables.h"

namespace kvr {

namespace {

enum class ByteOrder { BlueGreenRed, RedGreenBlue };

// The alignment bytes after a row are written as 0: levels drawn during decoding use the same
// pixel area, and nothing of them may stay behind in the finished bitmap.
std::uint8_t* EndRow(std::uint8_t* out, std::uint32_t padding) {
    return std::fill_n(out, padding, std::uint8_t{0});
}

// Chrominance outside the tables only comes from damaged data; it is brought into range.
int ClampChroma(int v) {
    return std::clamp(v, kChromaMin, kChromaMax);
}

// Samples of a level still carry the gain of the steps not yet run; those of the finished
// image are taken as they are.
template <bool scaled>
int Unscale(int sample, int divisor) {
    if constexpr (scaled) return sample / divisor;
    return sample;
}

// One conversion loop serves all four colour operations.
template <ByteOrder order, bool scaled>
void ConvertYiqRows(const DecoderContext& context, std::uint8_t* out, std::uint32_t columns,
                    std::uint32_t rows, int divisor, std::uint32_t padding) {
    const int offset = context.channels[0].sampleOffset;
    const std::size_t stride = context.paddedWidth;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::int16_t* y = context.planeY + r * stride;
        const std::int16_t* i = context.planeI + r * stride;
        const std::int16_t* q = context.planeQ + r * stride;
        for (std::uint32_t x = 0; x < columns; ++x) {
            const int luma = Unscale<scaled>(y[x], divisor) + offset;
            const int inPhase = ClampChroma(Unscale<scaled>(i[x], divisor));
            const int quadrature = ClampChroma(Unscale<scaled>(q[x], divisor));
            const std::uint8_t red =
                ClampSumToByte(luma + redFromI[inPhase] + redFromQ[quadrature]);
            const std::uint8_t green =
                ClampSumToByte(luma + greenFromI[inPhase] + greenFromQ[quadrature]);
            const std::uint8_t blue =
                ClampSumToByte(luma + blueFromI[inPhase] + blueFromQ[quadrature]);
            out[0] = order == ByteOrder::BlueGreenRed ? blue : red;
            out[1] = green;
            out[2] = order == ByteOrder::BlueGreenRed ? red : blue;
            out += 3;
        }
        out = EndRow(out, padding);
    }
}

std::uint32_t ColourLevelPadding(std::uint32_t w) {
    return RowPadding(3 * w);
}

}  // namespace

void ConvertYiqImage(const DecoderContext& context, std::uint8_t* destination) {
    ConvertYiqRows<ByteOrder::BlueGreenRed, false>(context, destination, context.width,
                                                   context.height, 1, context.rowPadding);
}

void ConvertYiqImageV3(const DecoderContext& context, std::uint8_t* destination) {
    ConvertYiqRows<ByteOrder::RedGreenBlue, false>(context, destination, context.width,
                                                   context.height, 1, context.rowPadding);
}

void ConvertYiqLevel(const DecoderContext& context, std::uint8_t* destination, std::uint32_t w,
                     std::uint32_t h, int divisor) {
    ConvertYiqRows<ByteOrder::BlueGreenRed, true>(context, destination, w, h, divisor,
                                                  ColourLevelPadding(w));
}

void ConvertYiqLevelV3(const DecoderContext& context, std::uint8_t* destination, std::uint32_t w,
                       std::uint32_t h, int divisor) {
    ConvertYiqRows<ByteOrder::RedGreenBlue, true>(context, destination, w, h, divisor,
                                                  ColourLevelPadding(w));
}

void ConvertGreyImage(const DecoderContext& context, std::uint8_t* destination) {
    const int offset = context.channels[0].sampleOffset;
    for (std::uint32_t r = 0; r < context.height; ++r) {
        const std::int16_t* y = context.planeY + std::size_t{r} * context.paddedWidth;
        for (std::uint32_t x = 0; x < context.width; ++x) {
            *destination++ = ClampSumToByte(y[x] + offset);
        }
        destination = EndRow(destination, context.rowPadding);
    }
}

void ConvertGreyLevel(const DecoderContext& context, std::uint8_t* destination, std::uint32_t w,
                      std::uint32_t h, int divisor) {
    const int offset = context.channels[0].sampleOffset;
    const std::uint32_t padding = RowPadding(w);
    for (std::uint32_t r = 0; r < h; ++r) {
        const std::int16_t* y = context.planeY + std::size_t{r} * context.paddedWidth;
        for (std::uint32_t x = 0; x < w; ++x) {
            // The level's grey value is formed in 16-bit arithmetic before it is limited.
            const std::int16_t v = static_cast<std::int16_t>(y[x] / divisor + offset);
            *destination++ = static_cast<std::uint8_t>(std::clamp<int>(v, 0, 255));
        }
        destination = EndRow(destination, padding);
    }
}

}  // namespace kvr
