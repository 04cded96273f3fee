#include "render/inverse_colour_map.h"

#include <algorithm>

namespace kvr {

namespace {

constexpr int kBlockCells = kBlockBlueCells * kBlockGreenCells * kBlockRedCells;
constexpr int kMaxPaletteEntries = 256;
constexpr std::int32_t kFarther = 0x7FFFFFFF;

// The cell centres of a block along one axis, and the axis weight.
struct AxisSpan {
    int lo;
    int hi;
    int weight;
};

struct DistanceRange {
    std::int32_t nearest;
    std::int32_t farthest;
};

// How near and how far an entry's component can be from the block's centres on one axis.
DistanceRange AxisRange(int value, const AxisSpan& span) {
    auto term = [&](int centre) {
        const int difference = span.weight * (value - centre);
        return difference * difference;
    };
    if (value < span.lo) return {term(span.lo), term(span.hi)};
    if (value > span.hi) return {term(span.hi), term(span.lo)};
    const int mid = (span.lo + span.hi) >> 1;
    return {0, value <= mid ? term(span.hi) : term(span.lo)};
}

struct BlockBest {
    std::int32_t distance[kBlockCells];
    std::uint8_t entry[kBlockCells];
};

// Offers entry c to every cell of the block. The weighted squared distance is carried from cell
// to cell by adding steps that themselves grow by constant amounts, so the loop only adds and
// compares. Only a strictly nearer entry replaces the best one: ties keep the lower index.
void OfferEntry(const PaletteQuantizer& quantizer, int c, int blueLo, int greenLo, int redLo,
                BlockBest& best) {
    const int blueDelta = blueLo - quantizer.colorMap[0][c];
    const int greenDelta = greenLo - quantizer.colorMap[1][c];
    const int redDelta = redLo - quantizer.colorMap[2][c];
    std::int32_t blueDistance =
        blueDelta * blueDelta + 9 * greenDelta * greenDelta + 4 * redDelta * redDelta;
    std::int32_t blueStep = 16 * blueDelta + 64;
    int cell = 0;
    for (int i = 0; i < kBlockBlueCells; ++i, blueDistance += blueStep, blueStep += 128) {
        std::int32_t greenDistance = blueDistance;
        std::int32_t greenStep = 72 * greenDelta + 144;
        for (int j = 0; j < kBlockGreenCells; ++j, greenDistance += greenStep, greenStep += 288) {
            std::int32_t distance = greenDistance;
            std::int32_t redStep = 64 * redDelta + 256;
            for (int k = 0; k < kBlockRedCells; ++k, ++cell, distance += redStep, redStep += 512) {
                if (distance < best.distance[cell]) {
                    best.distance[cell] = distance;
                    best.entry[cell] = static_cast<std::uint8_t>(c);
                }
            }
        }
    }
}

// Entry + 1 into each cell of the block whose first cell is given.
void StoreBlock(PaletteQuantizer& quantizer, int blueFirst, int greenFirst, int redFirst,
                const BlockBest& best) {
    const std::uint8_t* entry = best.entry;
    for (int i = 0; i < kBlockBlueCells; ++i) {
        for (int j = 0; j < kBlockGreenCells; ++j) {
            std::uint16_t* row = &CellAt(quantizer, blueFirst + i, greenFirst + j, redFirst);
            for (int k = 0; k < kBlockRedCells; ++k)
                row[k] = static_cast<std::uint16_t>(*entry++ + 1);
        }
    }
}

}  // namespace

void FillCacheBlock(PaletteQuantizer& quantizer, int blueCell, int greenCell, int redCell) {
    const int blueFirst = blueCell & ~(kBlockBlueCells - 1);
    const int greenFirst = greenCell & ~(kBlockGreenCells - 1);
    const int redFirst = redCell & ~(kBlockRedCells - 1);
    const int blueLo = BlueCentre(blueFirst);
    const int greenLo = GreenCentre(greenFirst);
    const int redLo = RedCentre(redFirst);

    std::uint8_t candidates[kMaxPaletteEntries];
    const int count = FindCandidateColors(quantizer, blueLo, greenLo, redLo, candidates);
    BlockBest best{};
    std::fill_n(best.distance, kBlockCells, kFarther);
    for (int n = 0; n < count; ++n)
        OfferEntry(quantizer, candidates[n], blueLo, greenLo, redLo, best);
    StoreBlock(quantizer, blueFirst, greenFirst, redFirst, best);
}

// An entry whose nearest possible distance to the block exceeds some entry's farthest one is
// farther than that entry from every cell of the block, so it can never win there.
int FindCandidateColors(const PaletteQuantizer& quantizer, int blueLo, int greenLo, int redLo,
                        std::uint8_t* candidates) {
    const AxisSpan spans[3] = {
        {blueLo, blueLo + 8 * (kBlockBlueCells - 1), 1},
        {greenLo, greenLo + 4 * (kBlockGreenCells - 1), 3},
        {redLo, redLo + 8 * (kBlockRedCells - 1), 2},
    };
    std::int32_t nearest[kMaxPaletteEntries];
    std::int32_t bound = kFarther;
    for (int p = 0; p < quantizer.paletteSize; ++p) {
        std::int32_t farthest = 0;
        nearest[p] = 0;
        for (int k = 0; k < 3; ++k) {
            const DistanceRange range = AxisRange(quantizer.colorMap[k][p], spans[k]);
            nearest[p] += range.nearest;
            farthest += range.farthest;
        }
        bound = std::min(bound, farthest);
    }
    int count = 0;
    for (int p = 0; p < quantizer.paletteSize; ++p) {
        if (nearest[p] <= bound) candidates[count++] = static_cast<std::uint8_t>(p);
    }
    return count;
}

}  // namespace kvr
