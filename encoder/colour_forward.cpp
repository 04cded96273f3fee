#include "encoder/colour_forward.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/vector_clones.h"
#include "render/colour_tables.h"

namespace kvr::encoder {

namespace {

// The least-squares slope of a table over its whole range: K / 1024 of floor(K v / 1024).
double TableSlope(const ChromaTable& table) {
    const double count = kChromaMax - kChromaMin + 1;
    double sumV = 0, sumT = 0, sumVV = 0, sumVT = 0;
    for (int v = kChromaMin; v <= kChromaMax; ++v) {
        sumV += v;
        sumT += table[v];
        sumVV += double{1.0} * v * v;
        sumVT += double{1.0} * v * table[v];
    }
    return (count * sumVT - sumV * sumT) / (count * sumVV - sumV * sumV);
}

ColourMatrix Inverse(const ColourMatrix& a) {
    const auto& m = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    ColourMatrix inverse{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r), by cyclic indices.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inverse.m[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    }
    return inverse;
}

// Taken and given by value, which leaves the vector code no loads through chosen addresses.
int ClampedInt(int value, int low, int high) {
    const int raised = value < low ? low : value;
    return raised > high ? high : raised;
}

// The factors of the decoder's tables of red, green and blue from I, and from Q.
constexpr int kFromI[3] = {redFromI.factor(), greenFromI.factor(), blueFromI.factor()};
constexpr int kFromQ[3] = {redFromQ.factor(), greenFromQ.factor(), blueFromQ.factor()};

// I and Q of a colour in fixed point, as sums of one table entry per colour byte.
constexpr int kChromaFractionBits = 12;

struct ChromaOfColour {
    int i[3][256];
    int q[3][256];
};

const ChromaOfColour& TheChromaOfColour() {
    static const ChromaOfColour tables = [] {
        ChromaOfColour built{};
        const auto& toYiq = YiqFromRgb().m;
        for (int c = 0; c < 3; ++c) {
            for (int v = 0; v < 256; ++v) {
                built.i[c][v] =
                    static_cast<int>(std::lround(std::ldexp(toYiq[1][c] * v, kChromaFractionBits)));
                built.q[c][v] =
                    static_cast<int>(std::lround(std::ldexp(toYiq[2][c] * v, kChromaFractionBits)));
            }
        }
        return built;
    }();
    return tables;
}

// round(t / 3) for any integer t.
int RoundedThird(int t) {
    constexpr int kBias = 3 * 4096;  // keeps the dividend positive for every sum of three bytes
    return (2 * (t + kBias) + 3) / 6 - 4096;
}

// The integer Y (less its centre), I and Q that the decoder turns into the colours nearest each
// pixel: of the four chrominance pairs around the exact one, the pair that, with its best
// luminance, misses by the least through the decoder's tables, whose flooring otherwise darkens
// every pixel with colour in it. Each pixel's answer depends on its colour alone, so a row's are
// found side by side, in pieces.
constexpr std::size_t kPiecePixels = 256;

struct PixelPiece {
    int rgb[3][kPiecePixels];
};

KVR_VECTOR_CLONES void NearestYiqPiece(const ChromaOfColour& chromaOf, const PixelPiece& piece,
                                       std::size_t count, Sample* __restrict outY,
                                       Sample* __restrict outI, Sample* __restrict outQ) {
    for (std::size_t k = 0; k < count; ++k) {
        const int rgb[3] = {piece.rgb[0][k], piece.rgb[1][k], piece.rgb[2][k]};
        const int i0 =
            ClampedInt((chromaOf.i[0][rgb[0]] + chromaOf.i[1][rgb[1]] + chromaOf.i[2][rgb[2]]) >>
                           kChromaFractionBits,
                       kChromaMin, kChromaMax - 1);
        const int q0 =
            ClampedInt((chromaOf.q[0][rgb[0]] + chromaOf.q[1][rgb[1]] + chromaOf.q[2][rgb[2]]) >>
                           kChromaFractionBits,
                       kChromaMin, kChromaMax - 1);
        int bestError = 0, bestLuma = 0, best = 0;
#pragma GCC unroll 4
        for (int pair = 0; pair < 4; ++pair) {
            int chroma[3];
            for (int c = 0; c < 3; ++c) {
                chroma[c] = ChromaTable::Compute(kFromI[c], i0 + (pair >> 1)) +
                            ChromaTable::Compute(kFromQ[c], q0 + (pair & 1));
            }
            const int y =
                RoundedThird(rgb[0] + rgb[1] + rgb[2] - chroma[0] - chroma[1] - chroma[2]);
            int error = 0;
            for (int c = 0; c < 3; ++c) {
                const int miss = rgb[c] - ClampedInt(y + chroma[c], 0, 255);
                error += miss * miss;
            }
            const bool better = pair == 0 || error < bestError;
            bestError = better ? error : bestError;
            bestLuma = better ? y : bestLuma;
            best = better ? pair : best;
        }
        outY[k] = bestLuma - kLumaCentre;
        outI[k] = i0 + (best >> 1);
        outQ[k] = q0 + (best & 1);
    }
}

void ConvertRows(const SourceImage& image, std::vector<SamplePlane>& planes,
                 const ColourOptions& options) {
    if (planes.size() == 1) {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            const std::uint8_t* pixel = image.Row(y);
            Sample* out = planes[0].Row(image.height - 1 - y);
            for (std::uint32_t x = 0; x < image.width; ++x, pixel += image.channels)
                out[x] = GreyOfPixel(pixel, image.channels) - kLumaCentre;
        }
        return;
    }
    // A grey picture is always coded grey, so a pixel in colour planes has 3 bytes.
    const int red = options.swapRedBlue ? 2 : 0, blue = 2 - red;
    const ChromaOfColour& chromaOf = TheChromaOfColour();
    PixelPiece piece;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* pixels = image.Row(y);
        const std::uint32_t row = image.height - 1 - y;
        Sample* out[3] = {planes[0].Row(row), planes[1].Row(row), planes[2].Row(row)};
        for (std::size_t first = 0; first < image.width; first += kPiecePixels) {
            const std::size_t count = std::min<std::size_t>(kPiecePixels, image.width - first);
            const std::uint8_t* pixel = pixels + 3 * first;
            for (std::size_t k = 0; k < count; ++k, pixel += 3) {
                piece.rgb[0][k] = pixel[red], piece.rgb[1][k] = pixel[1];
                piece.rgb[2][k] = pixel[blue];
            }
            NearestYiqPiece(chromaOf, piece, count, out[0] + first, out[1] + first, out[2] + first);
        }
    }
}

// The decoder's red, green and blue contribution of a decoded chrominance value, clamped to the
// tables, computed as the tables' entries are.
int ContributionOf(int factor, int value) {
    return ChromaTable::Compute(factor, ClampedInt(value, kChromaMin, kChromaMax));
}

// The finest level's horizontal step makes an inner even column the mean of its odd neighbours
// less twice a detail, so it comes back one unit off, by `sign` (the analysis gives even detail
// positions +1 and odd ones -1), unless its distance from that mean is even. In each channel
// where it is odd, such a pixel can come back one unit up or down; it takes the combination
// whose decoding through the tables comes back nearest its colour, the first of equals in the
// order luminance, I, Q, kept before moved.
//
// Every even column's fit depends only on its own colour and its odd neighbours, so a row's
// are fitted side by side, in pieces copied out of the planes: all eight combinations weighed,
// those a channel without the choice cannot take left out.
constexpr std::size_t kPieceColumns = 256;

struct EvenColumnPiece {
    int rgb[3][kPieceColumns];
    int yiq[3][kPieceColumns];
    int neighbours[3][kPieceColumns];  // the sum of the left and right samples
};

KVR_VECTOR_CLONES void FitEvenColumnPiece(EvenColumnPiece& piece, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        // The piece starts on a column whose detail position is odd.
        const int sign = (k & 1) != 0 ? 1 : -1;
        int odd[3], decoded[3][2];
        for (int c = 0; c < 3; ++c) {
            const int yiq = piece.yiq[c][k];
            odd[c] = ((piece.neighbours[c][k] >> 1) - yiq) & 1;
            // Even, it decodes to itself. Odd: kept, it decodes to yiq + sign; moved by -sign,
            // it turns even and decodes to itself.
            decoded[c][0] = yiq + odd[c] * sign;
            decoded[c][1] = yiq - sign;
        }
        int fromI[2][3], fromQ[2][3];
        for (int m = 0; m < 2; ++m) {
            for (int c = 0; c < 3; ++c) {
                fromI[m][c] = ContributionOf(kFromI[c], decoded[1][m]);
                fromQ[m][c] = ContributionOf(kFromQ[c], decoded[2][m]);
            }
        }
        int bestMiss = std::numeric_limits<int>::max(), best = 0;
#pragma GCC unroll 8
        for (int combination = 0; combination < 8; ++combination) {
            const int a = combination >> 2, b = (combination >> 1) & 1, d = combination & 1;
            const int luma = decoded[0][a] + kLumaCentre;
            int miss = 0;
            for (int c = 0; c < 3; ++c) {
                const int e =
                    piece.rgb[c][k] - ClampedInt(luma + fromI[b][c] + fromQ[d][c], 0, 255);
                miss += e * e;
            }
            const bool better = (a <= odd[0]) & (b <= odd[1]) & (d <= odd[2]) & (miss < bestMiss);
            best = better ? combination : best;
            bestMiss = better ? miss : bestMiss;
        }
        piece.yiq[0][k] -= (best >> 2) * sign;
        piece.yiq[1][k] -= ((best >> 1) & 1) * sign;
        piece.yiq[2][k] -= (best & 1) * sign;
    }
}

void FitEvenColumns(const SourceImage& image, std::vector<SamplePlane>& planes,
                    const ColourOptions& options) {
    const int red = options.swapRedBlue ? 2 : 0, blue = 2 - red;
    // Inner even columns with both neighbours in the picture; the last even column of the
    // plane has a formula of its own.
    const std::uint32_t last = std::min(image.width - 2, planes[0].width - 4);
    if (last < 2) return;
    const std::size_t columns = (last - 2) / 2 + 1;
    EvenColumnPiece piece;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* pixels = image.Row(y);
        const std::uint32_t row = image.height - 1 - y;
        Sample* lines[3] = {planes[0].Row(row), planes[1].Row(row), planes[2].Row(row)};
        for (std::size_t first = 0; first < columns; first += kPieceColumns) {
            const std::size_t count = std::min(kPieceColumns, columns - first);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t x = 2 + 2 * (first + k);
                const std::uint8_t* pixel = pixels + 3 * x;
                piece.rgb[0][k] = pixel[red], piece.rgb[1][k] = pixel[1];
                piece.rgb[2][k] = pixel[blue];
                for (int c = 0; c < 3; ++c) {
                    piece.yiq[c][k] = lines[c][x];
                    piece.neighbours[c][k] = lines[c][x - 1] + lines[c][x + 1];
                }
            }
            FitEvenColumnPiece(piece, count);
            for (std::size_t k = 0; k < count; ++k) {
                for (int c = 0; c < 3; ++c) lines[c][2 + 2 * (first + k)] = piece.yiq[c][k];
            }
        }
    }
}

void RepeatLastColumnAndRow(SamplePlane& plane, std::uint32_t width, std::uint32_t height) {
    for (std::uint32_t r = 0; r < height; ++r) {
        Sample* line = plane.Row(r);
        std::fill(line + width, line + plane.width, line[width - 1]);
    }
    for (std::uint32_t r = height; r < plane.height; ++r)
        std::copy_n(plane.Row(height - 1), plane.width, plane.Row(r));
}

}  // namespace

const ColourMatrix& RgbFromYiq() {
    static const ColourMatrix matrix{{
        {1.0, TableSlope(redFromI), TableSlope(redFromQ)},
        {1.0, TableSlope(greenFromI), TableSlope(greenFromQ)},
        {1.0, TableSlope(blueFromI), TableSlope(blueFromQ)},
    }};
    return matrix;
}

const ColourMatrix& YiqFromRgb() {
    static const ColourMatrix matrix = Inverse(RgbFromYiq());
    return matrix;
}

int GreyOfPixel(const std::uint8_t* pixel, int channels) {
    if (channels == 1) return pixel[0];
    const auto& luma = YiqFromRgb().m[0];
    const double grey = luma[0] * pixel[0] + luma[1] * pixel[1] + luma[2] * pixel[2];
    return std::clamp(static_cast<int>(std::lround(grey)), 0, 255);
}

std::vector<SamplePlane> ForwardColourPlanes(const SourceImage& image, const ImageLayout& layout,
                                             const ColourOptions& options) {
    const std::size_t count = options.grey || image.channels == 1 ? 1 : 3;
    // Each plane made in place: copies of one would fill their pages twice.
    std::vector<SamplePlane> planes;
    planes.reserve(count);
    for (std::size_t c = 0; c < count; ++c)
        planes.emplace_back(layout.paddedWidth, layout.paddedHeight);
    ConvertRows(image, planes, options);
    if (planes.size() == 3 && image.width >= 4 && layout.levels > 0)
        FitEvenColumns(image, planes, options);
    for (SamplePlane& plane : planes) RepeatLastColumnAndRow(plane, image.width, image.height);
    return planes;
}

}  // namespace kvr::encoder
