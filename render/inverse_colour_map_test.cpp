/*
 * Checks how pixels are mapped to the entries of a handed-in palette through the quantizer's cell
 * table. IndexOf goes the whole way through QuantizeToBuffer with a one-pixel image, while Mapper
 * stops after InitQuantizer, so that FillCacheBlock and FindCandidateColors can be called directly
 * on a table that is still zero. The expected values rest on squared distances with blue, green
 * and red differences weighed 1, 3 and 2, measured from the centre of a cell of 8 x 4 x 8 units.
 */
#include "render/inverse_colour_map.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "render/palette_tables.h"

namespace kvr {

namespace {

using Colour = std::array<std::uint8_t, 3>;  // blue, green, red

std::vector<std::uint8_t> PaletteOf(const std::vector<Colour>& entries) {
    std::vector<std::uint8_t> palette;
    for (const Colour& entry : entries) palette.insert(palette.end(), entry.begin(), entry.end());
    return palette;
}

// A quantizer mapping onto the given palette, its cache still empty.
struct Mapper {
    explicit Mapper(const std::vector<std::uint8_t>& palette) {
        context.width = 1;
        context.height = 1;
        const int colours = static_cast<int>(palette.size() / 3);
        // EXPECT rather than ASSERT, because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(
            InitQuantizer(context, quantizer, DitherMode::None, palette.data(), true, colours));
    }
    ~Mapper() { ReleaseQuantizer(quantizer); }

    DecoderContext context{};
    PaletteQuantizer quantizer{};
};

// The index of a one-pixel image mapped onto the palette without dithering.
int IndexOf(std::vector<std::uint8_t> palette, const Colour& pixel) {
    DecoderContext context{};
    context.width = 1;
    context.height = 1;
    const int colours = static_cast<int>(palette.size() / 3);
    // No case expects 238, so an index that was never written shows up as a failure.
    std::uint8_t index = 0xEE;
    EXPECT_EQ(QuantizeToBuffer(context, pixel.data(), &index, DitherMode::None, 1, palette.data(),
                               colours),
              colours);
    return index;
}

TEST(InverseColourMap, APixelGetsTheEntryNearestToItsCellCentre) {
    struct Case {
        const char* name;
        std::vector<Colour> palette;
        Colour pixel;
        int index;
    };
    // In the first case entry 0 is 8 off in red, (2 * 8)^2 = 256, and entry 1 is 8 off in blue,
    // 8^2 = 64, so 1 wins. In the second, black is 4^2 + (3 * 2)^2 + (2 * 4)^2 = 116 from the
    // centre and entry 1 is 0 from it, although the pixel itself is black.
    const Case cases[] = {
        {"red weighs twice blue", {{4, 2, 12}, {12, 2, 4}, {255, 255, 255}}, {4, 2, 4}, 1},
        {"the centre, not the pixel", {{0, 0, 0}, {4, 2, 4}, {255, 255, 255}}, {0, 0, 0}, 1},
        {"same cell, same entry", {{0, 0, 0}, {4, 2, 4}, {255, 255, 255}}, {7, 3, 7}, 1},
        {"green weighs three times blue", {{20, 2, 4}, {4, 10, 4}, {255, 255, 255}}, {4, 2, 4}, 0},
        {"repeated entries: the first", {{9, 9, 9}, {9, 9, 9}, {200, 200, 200}}, {9, 9, 9}, 0},
        {"an entry at the centre",
         {{0, 0, 0}, {100, 102, 100}, {100, 102, 100}},
         {103, 101, 99},
         1},
        {"one colour", {{50, 60, 70}, {50, 60, 70}, {50, 60, 70}}, {255, 0, 255}, 0},
        // At the block's far corner the first entry is exactly as near as the second entry's
        // farthest distance, 9936: it must not be pruned, and wins the tie.
        {"pruning keeps a tie", {{40, 62, 40}, {4, 2, 4}, {255, 255, 255}}, {28, 30, 28}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IndexOf(PaletteOf(c.palette), c.pixel), c.index) << c.name;
}

TEST(InverseColourMap, TheFixedPalettesRepeatedEntryLosesToItsFirstOccurrence) {
    const std::vector<std::uint8_t> palette(fixedPalette.begin(), fixedPalette.end());
    EXPECT_EQ(IndexOf(palette, {204, 255, 255}), 192);
}

TEST(FillCacheBlock, FillsTheFourByEightByFourBlockAroundTheCellAndNothingElse) {
    Mapper mapper(std::vector<std::uint8_t>(fixedPalette.begin(), fixedPalette.end()));
    FillCacheBlock(mapper.quantizer, 6, 13, 30);
    int filled = 0;
    for (int b = 0; b < kBlueCells; ++b) {
        for (int g = 0; g < kGreenCells; ++g) {
            for (int r = 0; r < kRedCells; ++r) {
                // The block starts at the cell rounded down to multiples of 4, 8 and 4: (6, 13,
                // 30) gives (4, 8, 28). Red needs no upper bound, since its last cell is 31.
                const bool inside = b >= 4 && b < 8 && g >= 8 && g < 16 && r >= 28;
                const int cell = CellAt(mapper.quantizer, b, g, r);
                EXPECT_EQ(cell != 0, inside) << b << " " << g << " " << r;
                filled += cell != 0;
            }
        }
    }
    EXPECT_EQ(filled, 128);
}

TEST(FindCandidateColors, KeepsInIncreasingOrderTheEntriesThatCanBeNearest) {
    // For the block of cell (0, 0, 0), centres from (4, 2, 4) to (28, 30, 28): (8, 2, 8) is
    // at most 9056 from every centre, black at least 116, white far beyond.
    struct Case {
        std::vector<Colour> palette;
        std::vector<std::uint8_t> candidates;
    };
    // Equal entries all stay, since none is strictly nearer than another. In the last case entry
    // 0's least distance to the block equals entry 1's greatest, so it stays too.
    const Case cases[] = {
        {{{0, 0, 0}, {255, 255, 255}, {8, 2, 8}}, {0, 2}},
        {{{8, 2, 8}, {8, 2, 8}, {255, 255, 255}}, {0, 1}},
        {{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}, {0, 1, 2}},
        {{{40, 62, 40}, {4, 2, 4}, {255, 255, 255}}, {0, 1}},
    };
    for (const Case& c : cases) {
        Mapper mapper(PaletteOf(c.palette));
        std::uint8_t candidates[256];
        const int count = FindCandidateColors(mapper.quantizer, 4, 2, 4, candidates);
        EXPECT_EQ(std::vector<std::uint8_t>(candidates, candidates + count), c.candidates);
    }
}

}  // namespace

}  // namespace kvr
