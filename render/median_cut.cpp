#include "render/median_cut.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

#include "platform/memory_blocks.h"
#include "platform/parallel.h"

namespace kvr {

namespace {

constexpr std::uint16_t kCountLimit = 65535;

// An axis of the box and the weighted length of one cell step along it: the cell width (8, 4,
// 8 units) times the axis weight (1, 3, 2).
struct Axis {
    std::int32_t ColorBox::*min;
    std::int32_t ColorBox::*max;
    int cellLength;
};

constexpr Axis kBlueAxis{&ColorBox::blueMin, &ColorBox::blueMax, 8};
constexpr Axis kGreenAxis{&ColorBox::greenMin, &ColorBox::greenMax, 12};
constexpr Axis kRedAxis{&ColorBox::redMin, &ColorBox::redMax, 16};

int WeightedLength(const ColorBox& box, const Axis& axis) {
    return axis.cellLength * (box.*axis.max - box.*axis.min);
}

// Calls visit(count, blueCell, greenCell, redCell) for every cell inside the box.
template <typename Visit>
void ForEachCell(const PaletteQuantizer& quantizer, const ColorBox& box, Visit&& visit) {
    for (int blue = box.blueMin; blue <= box.blueMax; ++blue) {
        for (int green = box.greenMin; green <= box.greenMax; ++green) {
            const std::uint16_t* row = &CellAt(quantizer, blue, green, 0);
            for (int red = box.redMin; red <= box.redMax; ++red) visit(row[red], blue, green, red);
        }
    }
}

int CountOccupied(const PaletteQuantizer& quantizer, const ColorBox& box) {
    int occupied = 0;
    ForEachCell(quantizer, box,
                [&](std::uint16_t count, int, int, int) { occupied += count != 0; });
    return occupied;
}

bool SliceOccupied(const PaletteQuantizer& quantizer, ColorBox slice, const Axis& axis, int value) {
    slice.*axis.min = value;
    slice.*axis.max = value;
    return CountOccupied(quantizer, slice) != 0;
}

void ShrinkAxis(const PaletteQuantizer& quantizer, ColorBox& box, const Axis& axis) {
    std::int32_t& low = box.*axis.min;
    std::int32_t& high = box.*axis.max;
    for (int value = low; high > low && value <= high; ++value) {
        if (SliceOccupied(quantizer, box, axis, value)) {
            low = value;
            break;
        }
    }
    for (int value = high; high > low && value >= low; --value) {
        if (SliceOccupied(quantizer, box, axis, value)) {
            high = value;
            break;
        }
    }
}

// Splits of the first half of the palette go to the box holding most distinct colours; a box
// of one cell cannot be split. The lowest index wins ties.
ColorBox* MostOccupied(ColorBox* boxes, int count) {
    ColorBox* chosen = nullptr;
    std::int32_t most = 0;
    for (ColorBox* box = boxes; box != boxes + count; ++box) {
        if (box->spread > 0 && box->occupiedCells > most) {
            chosen = box;
            most = box->occupiedCells;
        }
    }
    return chosen;
}

// Later splits go to the largest box, so that colours far from the rest keep their own entry.
ColorBox* WidestSpread(ColorBox* boxes, int count) {
    ColorBox* chosen = nullptr;
    std::int32_t widest = 0;
    for (ColorBox* box = boxes; box != boxes + count; ++box) {
        if (box->spread > widest) {
            chosen = box;
            widest = box->spread;
        }
    }
    return chosen;
}

// Green wins ties, then red, blue last.
const Axis& LongestAxis(const ColorBox& box) {
    const Axis* longest = &kGreenAxis;
    if (WeightedLength(box, kRedAxis) > WeightedLength(box, *longest)) longest = &kRedAxis;
    if (WeightedLength(box, kBlueAxis) > WeightedLength(box, *longest)) longest = &kBlueAxis;
    return *longest;
}

// The pixels are counted on the quantizer's threads, a band of them each, and within a band
// alternate pixels go to two tables: neighbouring pixels often share a cell, and each count
// would otherwise wait for the one before it to be stored. Saturated counts add up exactly:
// counts each held at 65535 and their sum held there in turn give the whole count held there.
constexpr int kTablesPerBand = 2;
constexpr std::size_t kCells = std::size_t{kBlueCells} * kCellsPerPlane;
// Fewer pixels than this a thread are not worth starting it for; more threads than this wait
// on memory rather than on each other, and each band's tables take 256 KB.
constexpr std::size_t kPixelsPerBand = 1 << 16;
constexpr std::size_t kMostBands = 8;

void Count(std::uint16_t* table, const std::uint8_t* pixel) {
    std::uint16_t& cell =
        table[(pixel[0] >> kBlueCellShift) * kCellsPerPlane +
              (pixel[1] >> kGreenCellShift) * kRedCells + (pixel[2] >> kRedCellShift)];
    if (cell != kCountLimit) ++cell;
}

void CountBand(const std::uint8_t* pixels, std::size_t count, std::uint16_t* tables) {
    std::size_t i = 0;
    for (; i + 1 < count; i += 2) {
        Count(tables, pixels + 3 * i);
        Count(tables + kCells, pixels + 3 * i + 3);
    }
    if (i < count) Count(tables, pixels + 3 * i);
}

void AddCounts(const std::uint16_t* counts, std::uint16_t* total, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        total[i] = static_cast<std::uint16_t>(
            std::min<unsigned>(unsigned{total[i]} + counts[i], kCountLimit));
}

bool CountPixels(PaletteQuantizer& quantizer, const std::uint8_t* pixels) {
    const std::size_t count = static_cast<std::size_t>(quantizer.outputWidth) *
                              static_cast<std::size_t>(quantizer.outputHeight);
    const int bands =
        static_cast<int>(std::min({static_cast<std::size_t>(std::max(quantizer.threads, 1)),
                                   1 + count / kPixelsPerBand, kMostBands}));
    const int tables = kTablesPerBand * bands;
    auto* counts = static_cast<std::uint16_t*>(
        AllocZeroed(static_cast<std::size_t>(tables) * kCells * sizeof(std::uint16_t)));
    if (counts == nullptr) return false;
    RunInParallel(bands, bands, [&](int band) {
        const std::size_t first = count * static_cast<std::size_t>(band) / bands;
        const std::size_t end = count * static_cast<std::size_t>(band + 1) / bands;
        CountBand(pixels + 3 * first, end - first, counts + kTablesPerBand * band * kCells);
    });
    for (int plane = 0; plane < kBlueCells; ++plane) {
        for (int t = 0; t < tables; ++t)
            AddCounts(counts + t * kCells + plane * kCellsPerPlane, quantizer.cellTable[plane],
                      kCellsPerPlane);
    }
    FreeBlock(counts);
    return true;
}

// A box can hold 65536 cells of up to 65535 pixels, with centres up to 254: 64-bit sums hold
// every such total, where 32-bit ones would overflow beyond 8,454,660 pixels.
struct BoxSums {
    std::int64_t pixels = 0;
    std::int64_t blue = 0;
    std::int64_t green = 0;
    std::int64_t red = 0;
};

BoxSums SumBox(const PaletteQuantizer& quantizer, const ColorBox& box) {
    BoxSums sums;
    ForEachCell(quantizer, box, [&](std::uint16_t count, int blue, int green, int red) {
        sums.pixels += count;
        sums.blue += std::int64_t{count} * BlueCentre(blue);
        sums.green += std::int64_t{count} * GreenCentre(green);
        sums.red += std::int64_t{count} * RedCentre(red);
    });
    return sums;
}

std::uint8_t RoundedMean(std::int64_t sum, std::int64_t pixels) {
    return static_cast<std::uint8_t>((sum + (pixels >> 1)) / pixels);
}

// Palette entry i is the pixel-weighted mean of box i's cell centres; false for a box without
// pixels, which only an image without pixels has.
bool WriteBoxMeans(PaletteQuantizer& quantizer, const ColorBox* boxes, int count) {
    for (int i = 0; i < count; ++i) {
        const BoxSums sums = SumBox(quantizer, boxes[i]);
        if (sums.pixels == 0) return false;
        quantizer.colorMap[0][i] = RoundedMean(sums.blue, sums.pixels);
        quantizer.colorMap[1][i] = RoundedMean(sums.green, sums.pixels);
        quantizer.colorMap[2][i] = RoundedMean(sums.red, sums.pixels);
    }
    return true;
}

}  // namespace

bool ComputeMedianCutPalette(PaletteQuantizer& quantizer, const std::uint8_t* pixels) {
    if (!CountPixels(quantizer, pixels)) return false;
    auto* boxes = static_cast<ColorBox*>(
        AllocZeroed(static_cast<std::size_t>(quantizer.requestedColors) * sizeof(ColorBox)));
    if (boxes == nullptr) return false;
    boxes[0] = ColorBox{0, kBlueCells - 1, 0, kGreenCells - 1, 0, kRedCells - 1, 0, 0};
    ShrinkBox(quantizer, boxes[0]);
    const int count = SplitBoxes(quantizer, boxes, 1, quantizer.requestedColors);
    const bool written = WriteBoxMeans(quantizer, boxes, count);
    FreeBlock(boxes);
    if (!written) return false;
    quantizer.paletteSize = count;
    return true;
}

void ShrinkBox(const PaletteQuantizer& quantizer, ColorBox& box) {
    for (const Axis* axis : {&kBlueAxis, &kGreenAxis, &kRedAxis}) ShrinkAxis(quantizer, box, *axis);
    box.spread = 0;
    for (const Axis* axis : {&kBlueAxis, &kGreenAxis, &kRedAxis}) {
        const int length = WeightedLength(box, *axis);
        box.spread += length * length;
    }
    box.occupiedCells = CountOccupied(quantizer, box);
}

int SplitBoxes(const PaletteQuantizer& quantizer, ColorBox* boxes, int count, int requested) {
    while (count < requested) {
        ColorBox* chosen =
            2 * count <= requested ? MostOccupied(boxes, count) : WidestSpread(boxes, count);
        if (chosen == nullptr) break;
        ColorBox& added = boxes[count];
        added = *chosen;
        const Axis& axis = LongestAxis(*chosen);
        const std::int32_t middle = (chosen->*axis.min + chosen->*axis.max) / 2;
        chosen->*axis.max = middle;
        added.*axis.min = middle + 1;
        ShrinkBox(quantizer, *chosen);
        ShrinkBox(quantizer, added);
        ++count;
    }
    return count;
}

}  // namespace kvr
