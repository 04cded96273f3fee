// Reducing blue-green-red pixel triples to 8-bit indices into a palette of at most 256 colours,
// given by the caller or chosen for the image, with or without Floyd-Steinberg dithering.
//
// The quantizer goes by byte position only: component 0 of a triple is called blue, 1 green and
// 2 red, and pixels are matched against the palette's triples position by position. Pixels
// stored red first (files of version 2.3) are therefore matched as stored, and the 8-bit image
// shows, byte for byte, what their 24-bit rows would.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

namespace kvr {

struct DitherLookups;

// Whether the error of each pixel is spread onto its neighbours not yet mapped.
enum class DitherMode { None, FloydSteinberg };

// The working record of one quantizer call. Every block it points to is from AllocZeroed and is
// released before the call returns.
struct PaletteQuantizer {
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::int32_t outputWidth;
    std::int32_t outputHeight;
    std::uint8_t** colorMap;  // componentCount arrays (blue, green, red) of requestedColors
    std::int32_t componentCount;
    std::int32_t requestedColors;
    std::int32_t paletteSize;
    DitherMode ditherMode;
    std::int32_t threads;  // what counting the pixels may run on
    // 32 separately allocated planes (blue cell) of 64 rows (green cell) of 32 cells (red
    // cell): pixel counts while the palette is chosen, then palette index + 1 (0: not yet
    // known) while pixels are mapped.
    std::uint16_t** cellTable;
    // (outputWidth + 2) x 3 entries, entry x + 1 for column x: the errors of the row last
    // dithered, and what it hands to the next row, in sixteenths with the rounding. The ends
    // stay 0 in errorRow, for the columns beyond the row.
    std::int16_t* errorRow;
    std::int16_t* fromAbove;
    bool rowReversed;              // the next row runs right to left
    std::int32_t* errorCurve;      // 511 entries for the errors -255..255
    std::uint8_t* clampTable;      // 766 entries for the values -255..510
    DitherLookups* ditherLookups;  // drawn from the palette and the tables once both are known
};

// The cell of a pixel keeps the top 5 bits of blue and red and the top 6 of green, as the eye
// is most sensitive to green.
inline constexpr int kBlueCells = 32;
inline constexpr int kGreenCells = 64;
inline constexpr int kRedCells = 32;
inline constexpr int kBlueCellShift = 3;
inline constexpr int kGreenCellShift = 2;
inline constexpr int kRedCellShift = 3;
inline constexpr int kCellsPerPlane = kGreenCells * kRedCells;

// The centre of a cell in component units.
constexpr int BlueCentre(int blueCell) {
    return (blueCell << kBlueCellShift) + 4;
}
constexpr int GreenCentre(int greenCell) {
    return (greenCell << kGreenCellShift) + 2;
}
constexpr int RedCentre(int redCell) {
    return (redCell << kRedCellShift) + 4;
}

inline std::uint16_t& CellAt(const PaletteQuantizer& quantizer, int blueCell, int greenCell,
                             int redCell) {
    return quantizer.cellTable[blueCell][greenCell * kRedCells + redCell];
}

inline std::uint16_t& CellOfPixel(const PaletteQuantizer& quantizer, const std::uint8_t* pixel) {
    return CellAt(quantizer, pixel[0] >> kBlueCellShift, pixel[1] >> kGreenCellShift,
                  pixel[2] >> kRedCellShift);
}

// The errors the tables cover: errorCurve is read at kMaxError + e, clampTable at
// kClampLowest + v.
inline constexpr int kMaxError = 255;
inline constexpr int kClampLowest = 255;

// Quantizes the context's width x height triples into one index per pixel. With givenPalette
// the first `colours` triples of `palette` are the palette and are only read; without, the
// palette is chosen by median cut and its entries are written to the start of `palette`. Returns
// the number of palette entries, or 0 on failure (colours outside 3..256, no memory, no pixels to
// choose from), in which case no buffer has changed. Up to `threads` threads count the pixels;
// the result is the same for any number.
[[nodiscard]] std::int16_t QuantizeToBuffer(const DecoderContext& context,
                                            const std::uint8_t* pixels, std::uint8_t* indices,
                                            DitherMode dither, bool givenPalette,
                                            std::uint8_t* palette, int colours, int threads = 1);

// The same, writing the indices over the first width x height bytes of the pixels.
[[nodiscard]] std::int16_t QuantizeInPlace(const DecoderContext& context, std::uint8_t* pixels,
                                           DitherMode dither, bool givenPalette,
                                           std::uint8_t* palette, int colours, int threads = 1);

// The stages of a call, in pipeline order. InitQuantizer returns false having released what
// it allocated.
[[nodiscard]] bool InitQuantizer(const DecoderContext& context, PaletteQuantizer& quantizer,
                                 DitherMode dither, const std::uint8_t* palette, bool givenPalette,
                                 int colours);
void BuildErrorCurve(PaletteQuantizer& quantizer);
void BuildClampTable(PaletteQuantizer& quantizer);
void MapPixels(PaletteQuantizer& quantizer, const std::uint8_t* pixels, std::uint8_t* indices);
void ReleaseQuantizer(PaletteQuantizer& quantizer);

}  // namespace kvr
