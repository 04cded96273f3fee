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
#include <iterator>

#include "platform/memory_blocks.h"
#include "render/inverse_colour_map.h"
#include "render/median_cut.h"

namespace kvr {

namespace {

constexpr int kComponents = 3;
constexpr int kFewestColours = 3;
constexpr int kMostColours = 256;
constexpr int kErrorCurveEntries = 2 * kMaxError + 1;
constexpr int kClampEntries = kClampLowest + 511;

// A pixel's own error is at most 255 per component and is handed on whole (7 + 3 + 5 + 1
// sixteenths), so the errors reaching a pixel sum to at most 16 x 255 sixteenths either way,
// and their whole units, rounding included, to -255..255.
constexpr int kComponentValues = 256;
// A row of landings for each component value, one entry for each whole unit of error and one
// to spare, so that a row starts at the value shifted.
constexpr int kLandingRowShift = 9;
constexpr int kLandingEntries = kComponentValues << kLandingRowShift;
constexpr int kCells = kBlueCells * kCellsPerPlane;
constexpr int kCellIndexLane = 3;

}  // namespace

// What the dithering loop reads besides pixels and errors. Each pixel waits on the error of the
// one before it through a chain of two loads: where each component lands, read at once at its
// value and the whole units of its errors, and the entry of the cell the three landings name,
// which holds what the error handed ahead takes off. The rest of its work overlaps that chain.
struct DitherLookups {
    // At (component << kLandingRowShift) + kMaxError + the whole units of the errors reaching
    // it: the value it lands on, limited and clamped, and its part of the number of the cell
    // ((blue x 64 + green) x 32 + red). Separate tables, so that each part is a load of its own
    // rather than one wider load taken apart on the chain.
    std::uint8_t landed[kLandingEntries];
    std::uint16_t bluePart[kLandingEntries];
    std::uint16_t greenPart[kLandingEntries];
    std::uint8_t redPart[kLandingEntries];
    // Per cell: 7 x each component of its nearest entry, then the entry + 1 (0: not yet known).
    std::uint16_t cells[kCells][4];
    // Read at a cell's entry + 1: each component of the entry.
    std::int32_t entry[kComponents][kMostColours + 1];
};

namespace {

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
    quantizer.ditherLookups = AllocArray<DitherLookups>(1);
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
inline int NearestIndex(PaletteQuantizer& quantizer, int blue, int green, int red) {
    const int cell =
        CellAt(quantizer, blue >> kBlueCellShift, green >> kGreenCellShift, red >> kRedCellShift);
    return cell != 0 ? cell - 1 : FillAndReadCell(quantizer, blue, green, red);
}

void MapRow(PaletteQuantizer& quantizer, const std::uint8_t* row, std::uint8_t* out) {
    for (std::int32_t x = 0; x < quantizer.outputWidth; ++x, row += kComponents) {
        out[x] = static_cast<std::uint8_t>(NearestIndex(quantizer, row[0], row[1], row[2]));
    }
}

// The rounding of the sum reaching a pixel travels with the error handed ahead.
constexpr int kRounding = 8;

void BuildDitherLookups(const PaletteQuantizer& quantizer, DitherLookups& lookups) {
    for (int value = 0; value < kComponentValues; ++value) {
        for (int units = -kMaxError; units <= kMaxError; ++units) {
            const int limited = quantizer.errorCurve[kMaxError + units];
            const int landed = quantizer.clampTable[kClampLowest + value + limited];
            const int at = (value << kLandingRowShift) + kMaxError + units;
            lookups.landed[at] = static_cast<std::uint8_t>(landed);
            lookups.bluePart[at] =
                static_cast<std::uint16_t>((landed >> kBlueCellShift) * kCellsPerPlane);
            lookups.greenPart[at] =
                static_cast<std::uint16_t>((landed >> kGreenCellShift) * kRedCells);
            lookups.redPart[at] = static_cast<std::uint8_t>(landed >> kRedCellShift);
        }
    }
    std::fill_n(&lookups.cells[0][0], std::size(lookups.cells[0]) * kCells, std::uint16_t{0});
    for (int k = 0; k < kComponents; ++k) {
        for (int c = 0; c < quantizer.paletteSize; ++c)
            lookups.entry[k][c + 1] = quantizer.colorMap[k][c];
    }
}

// The block around the cell, resolved in the cell table and copied into the lookups.
void FillDitherBlock(PaletteQuantizer& quantizer, DitherLookups& lookups, std::ptrdiff_t number) {
    const int blueCell = static_cast<int>(number / kCellsPerPlane);
    const int greenCell = static_cast<int>(number / kRedCells) % kGreenCells;
    const int redCell = static_cast<int>(number % kRedCells);
    FillCacheBlock(quantizer, blueCell, greenCell, redCell);
    const int blueFirst = blueCell & ~(kBlockBlueCells - 1);
    const int greenFirst = greenCell & ~(kBlockGreenCells - 1);
    const int redFirst = redCell & ~(kBlockRedCells - 1);
    for (int b = blueFirst; b < blueFirst + kBlockBlueCells; ++b) {
        for (int g = greenFirst; g < greenFirst + kBlockGreenCells; ++g) {
            for (int r = redFirst; r < redFirst + kBlockRedCells; ++r) {
                const int cell = CellAt(quantizer, b, g, r);
                std::uint16_t* entry = lookups.cells[(b * kGreenCells + g) * kRedCells + r];
                for (int k = 0; k < kComponents; ++k)
                    entry[k] = static_cast<std::uint16_t>(7 * lookups.entry[k][cell]);
                entry[kCellIndexLane] = static_cast<std::uint16_t>(cell);
            }
        }
    }
}

// The row above hands each pixel of a row run in direction kStep, in sixteenths, 3 x the error
// of the pixel above and behind, 5 x that of the pixel above and 1 x that of the pixel above and
// ahead: that row ran the other way. Gathered for the whole row before it is run, with the
// rounding of the sums they join, so that the loop that waits on each pixel only reads them.
template <int kStep>
void GatherFromAbove(const std::int16_t* errors, std::int16_t* fromAbove, std::ptrdiff_t width) {
    constexpr std::ptrdiff_t kBehind = -kStep * kComponents;
    constexpr std::ptrdiff_t kAhead = kStep * kComponents;
    for (std::ptrdiff_t i = kComponents; i < kComponents * (width + 1); ++i) {
        fromAbove[i] = static_cast<std::int16_t>(3 * errors[i + kBehind] + 5 * errors[i] +
                                                 errors[i + kAhead] + kRounding);
    }
}

// One component's error diffusion along a row: the sum of what reaches the next pixel, in
// sixteenths and with the rounding.
class ComponentDiffusion {
  public:
    // `fromAbove` is what the row above hands to the row's first pixel.
    explicit ComponentDiffusion(std::ptrdiff_t fromAbove) : sum_(fromAbove) {}

    // Where the component lands in the lookups' tables of landings: at its row plus the whole
    // units of its errors.
    std::ptrdiff_t LandingAt(int component) const {
        return (std::ptrdiff_t{component} << kLandingRowShift) + kMaxError + (sum_ >> 4);
    }

    // Hands 7/16 of the error of the landed value against the entry of the pixel's cell, given
    // with 7 x the entry, to the next pixel, which the row above hands `nextFromAbove`; returns
    // the error.
    std::int16_t Pass(std::ptrdiff_t value, std::ptrdiff_t entry, std::ptrdiff_t sevenEntries,
                      std::ptrdiff_t nextFromAbove) {
        // Only the entry is left to be taken off once the cell is known.
        const std::ptrdiff_t known = 7 * value + nextFromAbove;
        sum_ = known - sevenEntries;
        return static_cast<std::int16_t>(value - entry);
    }

  private:
    // As wide as a pointer, the sum indexes the lookups without being widened first.
    std::ptrdiff_t sum_;
};

// The cell's entry in the lookups, filling its block first when it is not yet known.
inline const std::uint16_t* KnownCell(PaletteQuantizer& quantizer, DitherLookups& lookups,
                                      std::ptrdiff_t number) {
    const std::uint16_t* cell = lookups.cells[number];
    if (cell[kCellIndexLane] == 0) FillDitherBlock(quantizer, lookups, number);
    return cell;
}

// A row in the direction kStep (+1 or -1). Pixel x reads what the row above hands it and
// leaves its error at entry x + 1 of the error row. Every pixel waits on the one before it, so
// the loop keeps all it reads of the quantizer in locals: stores of indices and errors could
// otherwise alias them, and force them to be read again at each pixel.
template <int kStep>
void DitherRow(PaletteQuantizer& quantizer, DitherLookups& lookups, const std::uint8_t* row,
               std::uint8_t* out) {
    const std::ptrdiff_t width = quantizer.outputWidth;
    const std::ptrdiff_t first = kStep > 0 ? 0 : width - 1;
    const std::ptrdiff_t end = kStep > 0 ? width : -1;
    GatherFromAbove<kStep>(quantizer.errorRow, quantizer.fromAbove, width);
    const std::int16_t* const above = quantizer.fromAbove + kComponents;
    std::int16_t* const errors = quantizer.errorRow + kComponents;
    const std::ptrdiff_t firstAt = kComponents * first;
    ComponentDiffusion blue(above[firstAt]), green(above[firstAt + 1]), red(above[firstAt + 2]);
    for (std::ptrdiff_t x = first; x != end; x += kStep) {
        const std::ptrdiff_t at = kComponents * x;
        const std::ptrdiff_t next = at + kComponents * kStep;
        const std::ptrdiff_t bi = blue.LandingAt(row[at]);
        const std::ptrdiff_t gi = green.LandingAt(row[at + 1]);
        const std::ptrdiff_t ri = red.LandingAt(row[at + 2]);
        const std::ptrdiff_t number =
            std::ptrdiff_t{lookups.bluePart[bi]} + lookups.greenPart[gi] + lookups.redPart[ri];
        // Read whole before anything is stored, which could otherwise alias the cell.
        const std::uint16_t* cell = KnownCell(quantizer, lookups, number);
        const std::ptrdiff_t entry = cell[kCellIndexLane];
        const std::ptrdiff_t sevenBlue = cell[0], sevenGreen = cell[1], sevenRed = cell[2];
        out[x] = static_cast<std::uint8_t>(entry - 1);
        errors[at] = blue.Pass(lookups.landed[bi], lookups.entry[0][entry], sevenBlue, above[next]);
        errors[at + 1] =
            green.Pass(lookups.landed[gi], lookups.entry[1][entry], sevenGreen, above[next + 1]);
        errors[at + 2] =
            red.Pass(lookups.landed[ri], lookups.entry[2][entry], sevenRed, above[next + 2]);
    }
}

// Rows alternate in direction, the first running left to right.
void DitherNextRow(PaletteQuantizer& quantizer, DitherLookups& lookups, const std::uint8_t* row,
                   std::uint8_t* out) {
    if (quantizer.rowReversed) {
        DitherRow<-1>(quantizer, lookups, row, out);
    } else {
        DitherRow<1>(quantizer, lookups, row, out);
    }
    quantizer.rowReversed = !quantizer.rowReversed;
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
