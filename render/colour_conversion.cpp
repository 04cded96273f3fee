#include "render/colour_conversion.h"

#include <algorithm>
#include <cstddef>

#include "codec/image_geometry.h"
#include "platform/vector_clones.h"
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
    return std::min(std::max(v, kChromaMin), kChromaMax);
}

constexpr int Chroma(const ChromaTable& table, int v) {
    return ChromaTable::Compute(table.factor(), v);
}

// What the byte clamp table gives for any sum: the sum limited to 0..255.
constexpr std::uint8_t ClampToByte(int sum) {
    return static_cast<std::uint8_t>(std::min(std::max(sum, 0), 255));
}

// Samples of a level still carry the gain of the steps not yet run; those of the finished
// image are taken as they are.
template <bool scaled>
int Unscale(int sample, int divisor) {
    if constexpr (scaled) return sample / divisor;
    return sample;
}

// A row of pixels, each from its three samples. The pointers are declared apart (no byte of
// the row is a sample), so that the compiler can convert many pixels at once.
template <ByteOrder order, bool scaled>
KVR_VECTOR_CLONES void ConvertYiqRow(const std::int16_t* __restrict y,
                                     const std::int16_t* __restrict i,
                                     const std::int16_t* __restrict q, std::uint8_t* __restrict out,
                                     std::uint32_t columns, int offset, int divisor) {
    // The tables' entries computed rather than looked up, and the byte clamp as a clamp; the
    // results are the same. A chunk of pixels is converted into its three colours first, which
    // the compiler can do many pixels at once, then laid out as pixels.
    constexpr std::uint32_t kChunk = 256;
    std::uint8_t reds[kChunk], greens[kChunk], blues[kChunk];
    for (std::uint32_t start = 0; start < columns; start += kChunk) {
        const std::uint32_t n = std::min(kChunk, columns - start);
        const std::int16_t* ys = y + start;
        const std::int16_t* is = i + start;
        const std::int16_t* qs = q + start;
        for (std::uint32_t x = 0; x < n; ++x) {
            const int luma = Unscale<scaled>(ys[x], divisor) + offset;
            const int inPhase = ClampChroma(Unscale<scaled>(is[x], divisor));
            const int quadrature = ClampChroma(Unscale<scaled>(qs[x], divisor));
            reds[x] = ClampToByte(luma + Chroma(redFromI, inPhase) + Chroma(redFromQ, quadrature));
            greens[x] =
                ClampToByte(luma + Chroma(greenFromI, inPhase) + Chroma(greenFromQ, quadrature));
            blues[x] =
                ClampToByte(luma + Chroma(blueFromI, inPhase) + Chroma(blueFromQ, quadrature));
        }
        std::uint8_t* pixel = out + 3 * std::size_t{start};
        const std::uint8_t* first = order == ByteOrder::BlueGreenRed ? blues : reds;
        const std::uint8_t* last = order == ByteOrder::BlueGreenRed ? reds : blues;
        for (std::uint32_t x = 0; x < n; ++x) {
            pixel[3 * x] = first[x];
            pixel[3 * x + 1] = greens[x];
            pixel[3 * x + 2] = last[x];
        }
    }
}

// One conversion loop serves all four colour operations.
template <ByteOrder order, bool scaled>
void ConvertYiqRows(const DecoderContext& context, std::uint8_t* out, std::uint32_t columns,
                    std::uint32_t rows, int divisor, std::uint32_t padding) {
    const int offset = context.channels[0].sampleOffset;
    const std::size_t stride = context.paddedWidth;
    for (std::uint32_t r = 0; r < rows; ++r) {
        ConvertYiqRow<order, scaled>(context.planeY + r * stride, context.planeI + r * stride,
                                     context.planeQ + r * stride, out, columns, offset, divisor);
        out = EndRow(out + 3 * std::size_t{columns}, padding);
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

void ConvertGreyImageRow(const DecoderContext& context, const std::int16_t* y,
                         std::uint8_t* destination) {
    const int offset = context.channels[0].sampleOffset;
    for (std::uint32_t x = 0; x < context.width; ++x) {
        *destination++ = ClampSumToByte(y[x] + offset);
    }
    EndRow(destination, context.rowPadding);
}

void ConvertGreyImage(const DecoderContext& context, std::uint8_t* destination) {
    const std::size_t stride = std::size_t{context.width} + context.rowPadding;
    for (std::uint32_t r = 0; r < context.height; ++r) {
        ConvertGreyImageRow(context, context.planeY + std::size_t{r} * context.paddedWidth,
                            destination + r * stride);
    }
}

void ConvertYiqImageRow(const DecoderContext& context, const std::int16_t* y, const std::int16_t* i,
                        const std::int16_t* q, std::uint8_t* destination) {
    const int offset = context.channels[0].sampleOffset;
    if (MinorVersion(context) == '3') {
        ConvertYiqRow<ByteOrder::RedGreenBlue, false>(y, i, q, destination, context.width, offset,
                                                      1);
    } else {
        ConvertYiqRow<ByteOrder::BlueGreenRed, false>(y, i, q, destination, context.width, offset,
                                                      1);
    }
    EndRow(destination + 3 * std::size_t{context.width}, context.rowPadding);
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
