/*
 * Checks the palettes both as sets of colours and at chosen indices. Collecting entries in a set
 * shows which colours exist and whether they repeat, while the single entries pin the order that
 * stored indices depend on.
 */
#include "render/palette_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace kvr {

namespace {

using Colour = std::tuple<int, int, int>;  // blue, green, red

Colour Entry(const PaletteTriples& palette, int i) {
    return {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
}

TEST(FixedPalette, HoldsTheWholeCubeAndItsListedColours) {
    // The set ignores positions, so the cube is found whether a colour stands in the middle run
    // or, like the corners, at the ends.
    std::set<Colour> colours;
    for (int i = 0; i < kPaletteEntries; ++i) colours.insert(Entry(fixedPalette, i));
    for (int b = 0; b <= 255; b += 51) {
        for (int g = 0; g <= 255; g += 51) {
            for (int r = 0; r <= 255; r += 51)
                EXPECT_TRUE(colours.count({b, g, r})) << b << " " << g << " " << r;
        }
    }
    // Entry 192 comes from the cube and 225 opens the trailing list; both hold the same colour.
    EXPECT_EQ(Entry(fixedPalette, 192), Entry(fixedPalette, 225));
    EXPECT_EQ(Entry(fixedPalette, 192), (Colour{204, 255, 255}));
    EXPECT_EQ(Entry(fixedPalette, 1), (Colour{128, 0, 0}));  // dark blue
    EXPECT_EQ(Entry(fixedPalette, 4), (Colour{0, 0, 128}));  // dark red
    // The first and last cube colours after the corners are skipped stand at 17 and 224.
    EXPECT_EQ(Entry(fixedPalette, 17), (Colour{0, 0, 51}));
    EXPECT_EQ(Entry(fixedPalette, 224), (Colour{255, 255, 204}));
    EXPECT_EQ(Entry(fixedPalette, 249), (Colour{255, 0, 0}));  // full blue
    EXPECT_EQ(Entry(fixedPalette, 252), (Colour{0, 0, 255}));  // full red
    EXPECT_EQ(Entry(fixedPalette, 255), (Colour{255, 255, 255}));
    EXPECT_EQ(Entry(fixedPalette, 245), (Colour{36, 73, 0}));
}

TEST(UniformPalette, IsTheLatticeWithRedFastest) {
    EXPECT_EQ(Entry(uniformPalette, 0), (Colour{0, 0, 0}));
    EXPECT_EQ(Entry(uniformPalette, 7), (Colour{0, 0, 224}));
    EXPECT_EQ(Entry(uniformPalette, 56), (Colour{0, 224, 0}));
    EXPECT_EQ(Entry(uniformPalette, 192), (Colour{192, 0, 0}));
    EXPECT_EQ(Entry(uniformPalette, 255), (Colour{192, 224, 224}));
    std::set<Colour> colours;
    for (int i = 0; i < kPaletteEntries; ++i) colours.insert(Entry(uniformPalette, i));
    // 256 distinct colours mean that no lattice point repeats.
    EXPECT_EQ(colours.size(), 256u);
}

TEST(GreyRamp, EntryIIsGreyI) {
    for (int i = 0; i < kPaletteEntries; ++i) EXPECT_EQ(Entry(greyRamp, i), (Colour{i, i, i}));
}

}  // namespace

}  // namespace kvr
