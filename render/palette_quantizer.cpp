// The quantizer works in two passes over the pixels and one table of 32 x 64 x 32 cells, each
// cell the colours that share the top 5 bits of blue and red and the top 6 of green.
//
// When the palette is to be chosen, the first pass counts the pixels into the cells (16-bit
// counts that saturate) and median cut (median_cut.cpp) splits the occupied colour space into
// boxes whose pixel-weighted mean colours become the palette. The mapping pass then clears the
// table and reuses it as a cache of nearest entries: a pixel stands for the centre of its cell,
// and the first time a cell is met the whole 4 x 8 x 4 block around it is resolved at once
// (inverse_colour_map.cpp). Distances weigh green three times and red twice as much as blue, and
// equal distances go to the lowest index, so the answer for a cell depends on the palette alone.
//
// Dithering is Floyd-Steinberg along a serpentine path: each pixel's error goes 7/16 ahead in
// the row and 3/16, 5/16, 1/16 to the row below, behind, under and ahead. Errors are integers:
// each pixel's is kept in one row of 16-bit entries, from which what a row hands each pixel of
// the next, in sixteenths, is gathered before that row is run. The sum reaching a pixel is
// rounded to whole units (+8, arithmetic shift by 4), bounded by errorCurve (faithful up to 15,
// half slope up to 47, then a flat 32) so that large errors do not smear across edges, added to
// the pixel and clamped by clampTable. A pixel's own error is at most 255 per component, so no
// sum exceeds 4080 sixteenths and every table index stays in range.
//
// Memory: the cell table is 128 KB in 32 blocks of 4 KB, serving as histogram and cache in
// turn; besides it a call holds the colour map, two rows of errors and the two small tables, and
// when it dithers 1.3 MB of lookups drawn from them (DitherLookups), of which a photo's pixels
// touch a small part.
#include "render/palette_quantizer.h"

#include <algorithm>
#include <cstddef>

#include "platform/memory_blocks.h"
#include "render/error_diffusion.h"
#include "render/inverse_colour_map.h"
#include "render/median_cut.h"

namespace kvr {

namespace {

constexpr int kComponents = 3;
constexpr int kFewestColours = 3;
constexpr int kMostColours = 256;
constexpr int kErrorCurveEntries = 2 * kMaxError + 1;
constexpr int kClampEntries = kClampLowest + 511;

template <typename T>
T* AllocArray(std::size_t count) {
    return static_cast<T*>(AllocZeroed(count * sizeof(T)));
}

// An array of separately allocated arrays, each of `length` elements.
template <typename T>
T** AllocArrays(int count, std::size_t length) {
    T** arrays = AllocArray<T*>(static_cast<std::size_t>(count));
    if (arrays == nullptr) return nullptr;
    for (int i = 0; i < count; ++i) {
        arrays[i] = AllocArray<T>(length);
        if (arrays[i] == nullptr) return arrays;  // the caller finds the gap and fails
    }
    return arrays;
}

template <typename T>
bool AllAllocated(T** arrays, int count) {
    return arrays != nullptr &&
           std::all_of(arrays, arrays + count, [](T* a) { return a != nullptr; });
}

template <typename T>
void FreeArrays(T**& arrays, int count) {
    if (arrays == nullptr) return;
    for (int i = 0; i < count; ++i) FreeBlock(arrays[i]);
    FreeBlock(arrays);
    arrays = nullptr;
}

void CopyGivenPalette(PaletteQuantizer& quantizer, const std::uint8_t* palette) {
    for (int i = 0; i < quantizer.requestedColors; ++i) {
        for (int k = 0; k < kComponents; ++k) quantizer.colorMap[k][i] = palette[3 * i + k];
    }
    quantizer.paletteSize = quantizer.requestedColors;
}

bool AllocDitherTables(PaletteQuantizer& quantizer) {
    const std::size_t errorEntries = static_cast<std::size_t>(quantizer.outputWidth) + 2;
    quantizer.errorRow = AllocArray<std::int16_t>(errorEntries * kComponents);
    quantizer.fromAbove = AllocArray<std::int16_t>(errorEntries * kComponents);
    quantizer.errorCurve = AllocArray<std::int32_t>(kErrorCurveEntries);
    quantizer.clampTable = AllocArray<std::uint8_t>(kClampEntries);
    quantizer.ditherLookups = static_cast<DitherLookups*>(AllocZeroed(DitherLookupsBytes()));
    return quantizer.errorRow != nullptr && quantizer.fromAbove != nullptr &&
           quantizer.errorCurve != nullptr && quantizer.clampTable != nullptr &&
           quantizer.ditherLookups != nullptr;
}

bool FailInit(PaletteQuantizer& quantizer) {
    ReleaseQuantizer(quantizer);
    return false;
}

void ClearCells(PaletteQuantizer& quantizer) {
    for (int plane = 0; plane < kBlueCells; ++plane)
        std::fill_n(quantizer.cellTable[plane], kCellsPerPlane, std::uint16_t{0});
}

int FillAndReadCell(PaletteQuantizer& quantizer, int blue, int green, int red) {
    const int blueCell = blue >> kBlueCellShift;
    const int greenCell = green >> kGreenCellShift;
    const int redCell = red >> kRedCellShift;
    FillCacheBlock(quantizer, blueCell, greenCell, redCell);
    return CellAt(quantizer, blueCell, greenCell, redCell) - 1;
}

// The cache holds the answer for nearly every pixel; the block search is the rare way out and
// kept apart, so that this stays small enough to be inlined into the pixel loops.
// The planes are those of the quantizer's cell table, held apart because the stores of indices
// could alias the quantizer and have them read again at each pixel.
inline int NearestIndex(PaletteQuantizer& quantizer, std::uint16_t* const* planes, int blue,
                        int green, int red) {
    const int cell = planes[blue >> kBlueCellShift]
                           [(green >> kGreenCellShift) * kRedCells + (red >> kRedCellShift)];
    return cell != 0 ? cell - 1 : FillAndReadCell(quantizer, blue, green, red);
}

void MapRow(PaletteQuantizer& quantizer, const std::uint8_t* row, std::uint8_t* out) {
    std::uint16_t* const* const planes = quantizer.cellTable;
    const std::int32_t width = quantizer.outputWidth;
    for (std::int32_t x = 0; x < width; ++x, row += kComponents) {
        out[x] = static_cast<std::uint8_t>(NearestIndex(quantizer, planes, row[0], row[1], row[2]));
    }
}

void WriteChosenPalette(const PaletteQuantizer& quantizer, std::uint8_t* palette) {
    for (int i = 0; i < quantizer.paletteSize; ++i) {
        for (int k = 0; k < kComponents; ++k) palette[3 * i + k] = quantizer.colorMap[k][i];
    }
}

// Everything after set-up: the palette chosen unless given, the mapping, the chosen palette
// handed back. Nothing reaches the caller's buffers before the last allocation has succeeded.
std::int16_t ChooseAndMap(PaletteQuantizer& quantizer, const std::uint8_t* pixels,
                          std::uint8_t* indices, bool given, std::uint8_t* palette) {
    if (!given && !ComputeMedianCutPalette(quantizer, pixels)) return 0;
    MapPixels(quantizer, pixels, indices);
    if (!given) WriteChosenPalette(quantizer, palette);
    return static_cast<std::int16_t>(quantizer.paletteSize);
}

}  // namespace

bool InitQuantizer(const DecoderContext& context, PaletteQuantizer& quantizer, DitherMode dither,
                   const std::uint8_t* palette, bool givenPalette, int colours) {
    if (colours < kFewestColours || colours > kMostColours) return false;
    quantizer.sourceWidth = quantizer.outputWidth = static_cast<std::int32_t>(context.width);
    quantizer.sourceHeight = quantizer.outputHeight = static_cast<std::int32_t>(context.height);
    quantizer.componentCount = kComponents;
    quantizer.requestedColors = colours;
    quantizer.ditherMode = dither;
    quantizer.threads = 1;

    quantizer.colorMap = AllocArrays<std::uint8_t>(kComponents, static_cast<std::size_t>(colours));
    if (!AllAllocated(quantizer.colorMap, kComponents)) return FailInit(quantizer);
    if (givenPalette) {
        CopyGivenPalette(quantizer, palette);
    } else {
        quantizer.paletteSize = 0;
    }
    quantizer.cellTable = AllocArrays<std::uint16_t>(kBlueCells, kCellsPerPlane);
    if (!AllAllocated(quantizer.cellTable, kBlueCells)) return FailInit(quantizer);
    if (quantizer.ditherMode == DitherMode::FloydSteinberg) {
        if (!AllocDitherTables(quantizer)) return FailInit(quantizer);
        BuildErrorCurve(quantizer);
        BuildClampTable(quantizer);
    }
    quantizer.rowReversed = false;
    return true;
}

void BuildErrorCurve(PaletteQuantizer& quantizer) {
    std::int32_t* curve = quantizer.errorCurve + kMaxError;
    for (int e = 0; e <= kMaxError; ++e) {
        const int applied = e < 16 ? e : e < 48 ? 8 + e / 2 : 32;
        curve[e] = applied;
        curve[-e] = -applied;
    }
}

void BuildClampTable(PaletteQuantizer& quantizer) {
    for (int i = 0; i < kClampEntries; ++i) {
        quantizer.clampTable[i] = static_cast<std::uint8_t>(std::clamp(i - kClampLowest, 0, 255));
    }
}

void MapPixels(PaletteQuantizer& quantizer, const std::uint8_t* pixels, std::uint8_t* indices) {
    ClearCells(quantizer);
    const bool dithered = quantizer.ditherMode == DitherMode::FloydSteinberg;
    if (dithered) BuildDitherLookups(quantizer, *quantizer.ditherLookups);
    const std::size_t width = static_cast<std::size_t>(quantizer.outputWidth);
    for (std::int32_t y = 0; y < quantizer.outputHeight; ++y) {
        const std::uint8_t* row = pixels + kComponents * width * static_cast<std::size_t>(y);
        std::uint8_t* out = indices + width * static_cast<std::size_t>(y);
        if (dithered) {
            DitherNextRow(quantizer, *quantizer.ditherLookups, row, out);
        } else {
            MapRow(quantizer, row, out);
        }
    }
}

void ReleaseQuantizer(PaletteQuantizer& quantizer) {
    FreeArrays(quantizer.colorMap, kComponents);
    FreeArrays(quantizer.cellTable, kBlueCells);
    FreeBlock(quantizer.errorCurve);
    FreeBlock(quantizer.clampTable);
    FreeBlock(quantizer.errorRow);
    FreeBlock(quantizer.fromAbove);
    quantizer.fromAbove = nullptr;
    FreeBlock(quantizer.ditherLookups);
    quantizer.ditherLookups = nullptr;
    quantizer.errorCurve = nullptr;
    quantizer.clampTable = nullptr;
    quantizer.errorRow = nullptr;
}

std::int16_t QuantizeToBuffer(const DecoderContext& context, const std::uint8_t* pixels,
                              std::uint8_t* indices, DitherMode dither, bool givenPalette,
                              std::uint8_t* palette, int colours, int threads) {
    PaletteQuantizer quantizer{};
    if (!InitQuantizer(context, quantizer, dither, palette, givenPalette, colours)) return 0;
    quantizer.threads = threads;
    const std::int16_t size = ChooseAndMap(quantizer, pixels, indices, givenPalette, palette);
    ReleaseQuantizer(quantizer);
    return size;
}

std::int16_t QuantizeInPlace(const DecoderContext& context, std::uint8_t* pixels, DitherMode dither,
                             bool givenPalette, std::uint8_t* palette, int colours, int threads) {
    PaletteQuantizer quantizer{};
    if (!InitQuantizer(context, quantizer, dither, palette, givenPalette, colours)) return 0;
    quantizer.threads = threads;
    // Each index lands at or before the first byte of its pixel, and a row's indices, run
    // either way, before the first of its pixels: no index overwrites a pixel not yet read.
    const std::int16_t size = ChooseAndMap(quantizer, pixels, pixels, givenPalette, palette);
    ReleaseQuantizer(quantizer);
    return size;
}

}  // namespace kvr
