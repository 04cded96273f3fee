#include "render/median_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <vector>

#include "platform/win_api.h"

namespace kvr {

namespace {

using Colour = std::array<int, 3>;  // blue, green, red

struct CellCount {
    Colour cell;
    int pixels;
};

// A quantizer set up to choose at most `colours` entries for an image of `pixels` pixels.
struct Chooser {
    Chooser(int colours, std::size_t pixels) {
        context.width = static_cast<std::uint32_t>(pixels);
        context.height = 1;
        EXPECT_TRUE(InitQuantizer(context, quantizer, DitherMode::None, nullptr, false, colours));
    }
    ~Chooser() { ReleaseQuantizer(quantizer); }

    std::vector<Colour> Palette() const {
        std::vector<Colour> entries;
        for (int i = 0; i < quantizer.paletteSize; ++i) {
            entries.push_back(
                {quantizer.colorMap[0][i], quantizer.colorMap[1][i], quantizer.colorMap[2][i]});
        }
        return entries;
    }

    ColorBox Shrunk(ColorBox box) {
        ShrinkBox(quantizer, box);
        return box;
    }

    DecoderContext context{};
    PaletteQuantizer quantizer{};
};

Colour CentreOf(const Colour& cell) {
    return {BlueCentre(cell[0]), GreenCentre(cell[1]), RedCentre(cell[2])};
}

// The pixels of an image with the given number of pixels in each cell, each at the cell's
// lowest value.
std::vector<std::uint8_t> PixelsOf(const std::vector<CellCount>& cells) {
    std::vector<std::uint8_t> pixels;
    for (const CellCount& c : cells) {
        for (int n = 0; n < c.pixels; ++n) {
            pixels.push_back(static_cast<std::uint8_t>(8 * c.cell[0]));
            pixels.push_back(static_cast<std::uint8_t>(4 * c.cell[1]));
            pixels.push_back(static_cast<std::uint8_t>(8 * c.cell[2]));
        }
    }
    return pixels;
}

std::vector<Colour> ChoosePalette(const std::vector<std::uint8_t>& pixels, int colours) {
    Chooser chooser(colours, pixels.size() / 3);
    EXPECT_TRUE(ComputeMedianCutPalette(chooser.quantizer, pixels.data()));
    return chooser.Palette();
}

constexpr ColorBox kWholeSpace{0, 31, 0, 63, 0, 31, 0, 0};

TEST(ComputeMedianCutPalette, AnImageOfOneColourGetsTheCentreOfItsCell) {
    struct Case {
        Colour pixel;
        Colour entry;
    };
    const Case cases[] = {
        {{255, 255, 255}, {252, 254, 252}},
        {{0, 0, 0}, {4, 2, 4}},
        {{7, 3, 7}, {4, 2, 4}},
        {{200, 101, 50}, {204, 102, 52}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels;
        for (int n = 0; n < 20; ++n) pixels.insert(pixels.end(), c.pixel.begin(), c.pixel.end());
        EXPECT_EQ(ChoosePalette(pixels, 256), std::vector<Colour>{c.entry}) << c.pixel[0];
    }
}

TEST(ComputeMedianCutPalette, KDistinctCellsGiveKEntriesAtTheirCentres) {
    std::mt19937 random(2);
    for (int k : {1, 2, 3, 7, 128, 129, 256, 300}) {
        std::set<Colour> cells;
        while (static_cast<int>(cells.size()) < k)
            cells.insert({static_cast<int>(random() % 32), static_cast<int>(random() % 64),
                          static_cast<int>(random() % 32)});
        std::vector<CellCount> counts;
        std::set<Colour> centres;
        for (const Colour& cell : cells) {
            counts.push_back({cell, 1 + static_cast<int>(random() % 4)});
            centres.insert(CentreOf(cell));
        }
        std::vector<std::uint8_t> pixels = PixelsOf(counts);
        const std::vector<Colour> palette = ChoosePalette(pixels, 256);
        EXPECT_EQ(static_cast<int>(palette.size()), std::min(k, 256)) << k;
        if (k > 256) continue;
        EXPECT_EQ(std::set<Colour>(palette.begin(), palette.end()), centres) << k;
    }
}

// Two far cells and a pack of cells at full green. The first split parts the two from the
// pack, the second, by spread, parts the two, so the pack shares one box and one entry.
std::vector<CellCount> TwoFarCellsAnd(std::vector<CellCount> pack) {
    pack.push_back({{0, 0, 31}, 1});
    pack.push_back({{31, 0, 31}, 1});
    return pack;
}

TEST(ComputeMedianCutPalette, AnEntryIsTheRoundedMeanOfItsCellsWeighedByAtMost65535Pixels) {
    // Red centres 4 and 12 in one box. Weighed 200000 to 65535 the red mean would be 6,
    // wrapped to 16 bits 12; saturated it is 8. Weighed 2 to 1 it is 6.67, rounded 7.
    struct Case {
        int pixelsAtRed4, pixelsAtRed12;
        Colour entry;
    };
    const Case cases[] = {
        {200000, 65535, {4, 254, 8}},
        {2, 1, {4, 254, 7}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> pixels =
            PixelsOf(TwoFarCellsAnd({{{0, 63, 0}, c.pixelsAtRed4}, {{0, 63, 1}, c.pixelsAtRed12}}));
        const std::vector<Colour> palette = ChoosePalette(pixels, 3);
        ASSERT_EQ(palette.size(), 3u);
        EXPECT_EQ(palette[1], c.entry) << c.pixelsAtRed4;
    }
}

TEST(ComputeMedianCutPalette, BoxesBeyond32BitSumsKeepTheirMean) {
    // 130 saturated cells at green centre 254: 8,519,550 pixels, a green sum beyond 2^31.
    std::vector<CellCount> pack;
    for (int blue = 0; blue < 10; ++blue) {
        for (int red = 0; red < 13; ++red) pack.push_back({{blue, 63, red}, 65535});
    }
    const std::vector<Colour> palette = ChoosePalette(PixelsOf(TwoFarCellsAnd(pack)), 3);
    ASSERT_EQ(palette.size(), 3u);
    EXPECT_EQ(palette[1], (Colour{40, 254, 52}));
}

TEST(ComputeMedianCutPalette, CountsOnAnyNumberOfThreadsAsOneThreadCountsThem) {
    // Random pixels, among them 200000 of one cell: its count saturates within some bands,
    // adds up beyond 65535 across them and is held there.
    std::mt19937 random(4);
    std::vector<std::uint8_t> pixels(3 * 600000);
    for (std::uint8_t& byte : pixels) byte = static_cast<std::uint8_t>(random());
    for (int n = 0; n < 200000; ++n) {
        const std::size_t at = 3 * (random() % (pixels.size() / 3));
        pixels[at] = 80, pixels[at + 1] = 40, pixels[at + 2] = 20;
    }
    std::vector<int> expected(kBlueCells * kCellsPerPlane, 0);
    for (std::size_t at = 0; at < pixels.size(); at += 3) {
        int& count = expected[(pixels[at] >> 3) * kCellsPerPlane + (pixels[at + 1] >> 2) * 32 +
                              (pixels[at + 2] >> 3)];
        count = std::min(count + 1, 65535);
    }
    std::vector<Colour> onOneThread;
    for (int threads : {1, 2, 3, 4, 9}) {
        Chooser chooser(256, pixels.size() / 3);
        chooser.quantizer.threads = threads;
        ASSERT_TRUE(ComputeMedianCutPalette(chooser.quantizer, pixels.data()));
        int wrong = 0;
        for (int cell = 0; cell < kBlueCells * kCellsPerPlane; ++cell)
            wrong += chooser.quantizer.cellTable[cell / kCellsPerPlane][cell % kCellsPerPlane] !=
                     expected[cell];
        EXPECT_EQ(wrong, 0) << threads;
        EXPECT_EQ(CellAt(chooser.quantizer, 10, 10, 2), 65535);
        if (threads == 1) onOneThread = chooser.Palette();
        EXPECT_EQ(chooser.Palette(), onOneThread) << threads;
    }
}

TEST(ComputeMedianCutPalette, FailsWithoutPixelsOrWithoutItsBoxList) {
    {
        Chooser chooser(256, 0);
        const std::uint8_t none[3] = {};
        EXPECT_FALSE(ComputeMedianCutPalette(chooser.quantizer, none));
        EXPECT_EQ(chooser.quantizer.paletteSize, 0);
    }
    const std::vector<std::uint8_t> pixels = PixelsOf({{{1, 2, 3}, 5}, {{20, 40, 10}, 5}});
    Chooser chooser(256, pixels.size() / 3);
    const std::size_t before = standin::LiveGlobalBlocks();
    standin::FailGlobalAllocAfter(0);
    EXPECT_FALSE(ComputeMedianCutPalette(chooser.quantizer, pixels.data()));
    standin::FailGlobalAllocAfter(-1);
    EXPECT_EQ(chooser.quantizer.paletteSize, 0);
    EXPECT_EQ(standin::LiveGlobalBlocks(), before);
}

TEST(ShrinkBox, NarrowsToTheOccupiedCellsAndWeighsTheirExtent) {
    Chooser chooser(256, 1);
    CellAt(chooser.quantizer, 3, 10, 5) = 1;
    CellAt(chooser.quantizer, 7, 2, 20) = 9;
    const ColorBox box = chooser.Shrunk(kWholeSpace);
    EXPECT_EQ(std::vector<int>({box.blueMin, box.blueMax, box.greenMin, box.greenMax, box.redMin,
                                box.redMax, box.spread, box.occupiedCells}),
              std::vector<int>({3, 7, 2, 10, 5, 20, 32 * 32 + 96 * 96 + 240 * 240, 2}));
}

bool Inside(const ColorBox& inner, const ColorBox& outer) {
    return inner.blueMin >= outer.blueMin && inner.blueMax <= outer.blueMax &&
           inner.greenMin >= outer.greenMin && inner.greenMax <= outer.greenMax &&
           inner.redMin >= outer.redMin && inner.redMax <= outer.redMax;
}

// A box around cells that fill it: every cell from `low` to `high` counts one pixel.
ColorBox FilledBox(Chooser& chooser, const Colour& low, const Colour& high) {
    for (int b = low[0]; b <= high[0]; ++b) {
        for (int g = low[1]; g <= high[1]; ++g) {
            for (int r = low[2]; r <= high[2]; ++r) CellAt(chooser.quantizer, b, g, r) = 1;
        }
    }
    return chooser.Shrunk({low[0], high[0], low[1], high[1], low[2], high[2], 0, 0});
}

TEST(SplitBoxes, SplitsByOccupiedCellsUpToHalfThePaletteThenBySpread) {
    // `many` holds 8 cells in a small cube, `wide` 2 cells far apart. With 256 wanted, the
    // split made at 128 boxes takes `many`, the one made at 129 takes `wide`.
    for (int count : {128, 129}) {
        Chooser chooser(256, 1);
        const ColorBox many = FilledBox(chooser, {0, 0, 0}, {1, 1, 1});
        CellAt(chooser.quantizer, 31, 0, 31) = 1;
        CellAt(chooser.quantizer, 31, 63, 31) = 1;
        const ColorBox wide = chooser.Shrunk({31, 31, 0, 63, 31, 31, 0, 0});
        std::vector<ColorBox> boxes(256, ColorBox{16, 16, 32, 32, 16, 16, 0, 1});
        boxes[count - 2] = many;
        boxes[count - 1] = wide;
        SplitBoxes(chooser.quantizer, boxes.data(), count, 256);
        EXPECT_TRUE(Inside(boxes[count], count == 128 ? many : wide)) << count;
    }
}

TEST(SplitBoxes, EqualBoxesSplitTheEarlierOne) {
    // Boxes of 2 cells with equal spread, as the first (by occupied cells, 4 wanted) and as
    // the later half of the palette (by spread, 3 wanted).
    for (int requested : {3, 4}) {
        for (bool swapped : {false, true}) {
            Chooser chooser(256, 1);
            const ColorBox low = FilledBox(chooser, {0, 0, 0}, {0, 0, 1});
            const ColorBox high = FilledBox(chooser, {31, 63, 30}, {31, 63, 31});
            std::vector<ColorBox> boxes(4);
            boxes[0] = swapped ? high : low;
            boxes[1] = swapped ? low : high;
            const ColorBox first = boxes[0];
            SplitBoxes(chooser.quantizer, boxes.data(), 2, requested);
            EXPECT_TRUE(Inside(boxes[2], first)) << requested << swapped;
        }
    }
}

TEST(SplitBoxes, TheLongestWeightedAxisIsCutGreenWinningTiesThenRed) {
    // Extents in cells, blue, green, red; one cell weighs 8, 12 and 16.
    struct Case {
        Colour extent;
        int axis;  // 0 blue, 1 green, 2 red
    };
    const Case cases[] = {
        {{6, 4, 3}, 1},  // 48, 48, 48
        {{0, 4, 3}, 1},  // green and red 48
        {{3, 2, 0}, 1},  // blue and green 24
        {{2, 0, 1}, 2},  // blue and red 16
        {{3, 0, 1}, 0},  // blue 24 beats red 16
        {{0, 1, 1}, 2},  // red 16 beats green 12
        {{1, 1, 0}, 1},  // green 12 beats blue 8
        {{2, 1, 0}, 0},  // blue 16 beats green 12
    };
    for (const Case& c : cases) {
        Chooser chooser(256, 1);
        std::vector<ColorBox> boxes(2);
        boxes[0] = FilledBox(chooser, {10, 20, 10},
                             {10 + c.extent[0], 20 + c.extent[1], 10 + c.extent[2]});
        const ColorBox whole = boxes[0];
        ASSERT_EQ(SplitBoxes(chooser.quantizer, boxes.data(), 1, 2), 2);
        const int kept[3][2] = {{boxes[0].blueMin, boxes[0].blueMax},
                                {boxes[0].greenMin, boxes[0].greenMax},
                                {boxes[0].redMin, boxes[0].redMax}};
        const int low[3] = {whole.blueMin, whole.greenMin, whole.redMin};
        const int high[3] = {whole.blueMax, whole.greenMax, whole.redMax};
        for (int axis = 0; axis < 3; ++axis) {
            const int expectedMax = axis == c.axis ? (low[axis] + high[axis]) / 2 : high[axis];
            EXPECT_EQ(kept[axis][1], expectedMax) << c.extent[0] << c.extent[1] << c.extent[2];
            EXPECT_EQ(kept[axis][0], low[axis]);
        }
    }
}

}  // namespace

}  // namespace kvr
