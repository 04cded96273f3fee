#include "render/error_diffusion.h"

#include <algorithm>
#include <iterator>

#include "render/inverse_colour_map.h"

namespace kvr {

namespace {

constexpr int kComponents = 3;
constexpr int kMostColours = 256;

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

// The rounding of the sum reaching a pixel travels with the error handed ahead.
constexpr int kRounding = 8;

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

}  // namespace

std::size_t DitherLookupsBytes() {
    return sizeof(DitherLookups);
}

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

void DitherNextRow(PaletteQuantizer& quantizer, DitherLookups& lookups, const std::uint8_t* row,
                   std::uint8_t* out) {
    if (quantizer.rowReversed) {
        DitherRow<-1>(quantizer, lookups, row, out);
    } else {
        DitherRow<1>(quantizer, lookups, row, out);
    }
    quantizer.rowReversed = !quantizer.rowReversed;
}

}  // namespace kvr
