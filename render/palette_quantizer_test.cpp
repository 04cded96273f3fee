/*
 * Runs the palette quantizer against slow reference versions of the same arithmetic and compares
 * every index. BruteForceNearest is the core of both references: ReferenceMapping applies it pixel
 * by pixel, and ReferenceDither adds error diffusion around it. TestPalettes supplies palettes
 * with awkward shapes to the first two tests. The later tests check refusals, untouched bytes, the
 * in-place variant and the release of memory after a failed allocation. Random data comes from
 * generators with constant seeds, so a failure repeats, but adding a draw early in a test shifts
 * the data that follows it.
 */
#include "render/palette_quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/win_api.h"
#include "render/palette_tables.h"

namespace kvr {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Value-initialisation zeroes the other fields, so a test depends on nothing in the context but
// width and height. Zero sizes are allowed here, and RefusalsChangeNothing uses them.
DecoderContext SizedContext(std::uint32_t width, std::uint32_t height) {
    DecoderContext context{};
    context.width = width;
    context.height = height;
    return context;
}

// The generator is taken by reference, so successive calls continue one sequence instead of
// repeating it. The cast keeps the low eight bits of each draw.
Bytes RandomBytes(std::size_t count, std::mt19937& random) {
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// A 768-byte palette whose first entries are the given triples; the rest is a pattern that
// shows whether anything wrote there.
Bytes PaletteOf(const std::vector<std::array<std::uint8_t, 3>>& entries) {
    Bytes palette(kPaletteBytes, 0xA5);
    // At most 256 entries fit; the copy has no bound of its own.
    for (std::size_t i = 0; i < entries.size(); ++i)
        std::copy(entries[i].begin(), entries[i].end(), palette.begin() + 3 * i);
    return palette;
}

// The entry nearest to the centre of the value's cell, by weighted squared distance over the
// whole palette; the lowest index wins ties.
int BruteForceNearest(const std::uint8_t* palette, int colours, const int value[3]) {
    // The value is first reduced to its cell, 5 bits of blue, 6 of green and 5 of red, and the
    // search starts from the centre of that cell. Two values in one cell therefore get the same
    // entry, even if the exact values would lie nearer to different ones.
    const int centre[3] = {BlueCentre(value[0] >> 3), GreenCentre(value[1] >> 2),
                           RedCentre(value[2] >> 3)};
    const int weight[3] = {1, 3, 2};
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < colours; ++i) {
        long distance = 0;
        for (int k = 0; k < 3; ++k) {
            // The weight multiplies the difference before squaring, so the squares count 1, 9 and
            // 4 times. A difference of 10 adds 100 in blue, 900 in green and 400 in red.
            const long d = weight[k] * (centre[k] - palette[3 * i + k]);
            distance += d * d;
        }
        // The negative start value lets entry 0 in whatever its distance. The strict comparison
        // then keeps the earlier entry on a tie, which the tests with repeated entries rely on.
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Errors below 16 pass unchanged, those from 16 to 47 grow at half the rate, and larger ones stop
// at 32. The pieces join without a jump: 16 gives 8 + 8 = 16, 47 gives 8 + 23 = 31, and 48 gives
// 32. Working on the size and restoring the sign makes the curve symmetric.
int LimitedError(int e) {
    const int size = std::abs(e);
    const int limited = size < 16 ? size : size < 48 ? 8 + size / 2 : 32;
    return e < 0 ? -limited : limited;
}

// Floyd-Steinberg as the textbook states it: a whole image of pending errors in sixteenths,
// rows alternating direction, each pixel's error handed to its four neighbours that exist.
Bytes ReferenceDither(const Bytes& pixels, int width, int height, const std::uint8_t* palette,
                      int colours) {
    std::vector<int> pending(pixels.size(), 0);
    Bytes indices(pixels.size() / 3);
    // Shares that would fall left, right or below the image are dropped, not passed to another
    // neighbour. No test for a negative y is needed, because errors go only to the current row or
    // the one after it.
    auto hand = [&](int x, int y, int k, int sixteenths) {
        if (x >= 0 && x < width && y < height) pending[3 * (y * width + x) + k] += sixteenths;
    };
    for (int y = 0; y < height; ++y) {
        // Even rows run left to right and odd rows right to left. The same step also mirrors the
        // neighbours below, so the 3/16 share lands behind the direction of travel and the 1/16
        // share ahead of it.
        const int step = y % 2 == 0 ? 1 : -1;
        for (int n = 0; n < width; ++n) {
            const int x = step == 1 ? n : width - 1 - n;
            const int at = 3 * (y * width + x);
            int value[3];
            for (int k = 0; k < 3; ++k) {
                // Shares are summed in sixteenths and rounded once, when the pixel is reached.
                // Adding 8 before the shift rounds halves upward: a pending 40 gives 48 >> 4 = 3,
                // while -40 gives -32 >> 4 = -2. The limit is applied after the rounding, so the
                // order matters for exact agreement.
                const int error = LimitedError((pending[at + k] + 8) >> 4);
                value[k] = std::clamp(pixels[at + k] + error, 0, 255);
            }
            const int index = BruteForceNearest(palette, colours, value);
            indices[y * width + x] = static_cast<std::uint8_t>(index);
            for (int k = 0; k < 3; ++k) {
                // The error is taken from the clamped value that was mapped, not from the original
                // pixel or the centre of its cell. What the limit and the clamp cut off is thus
                // lost and not carried on.
                const int error = value[k] - palette[3 * index + k];
                hand(x + step, y, k, 7 * error);
                hand(x - step, y + 1, k, 3 * error);
                hand(x, y + 1, k, 5 * error);
                hand(x + step, y + 1, k, error);
            }
        }
    }
    return indices;
}

// The reference for mapping without dithering: each pixel is looked up alone, so its index depends
// on no neighbour.
Bytes ReferenceMapping(const Bytes& pixels, const std::uint8_t* palette, int colours) {
    Bytes indices(pixels.size() / 3);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const int value[3] = {pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]};
        indices[i] = static_cast<std::uint8_t>(BruteForceNearest(palette, colours, value));
    }
    return indices;
}

// The palette holds all 768 bytes even when fewer colours are in use; bytes past the first 3 *
// colours belong to no entry that may be chosen.
struct TestPalette {
    Bytes palette;
    int colours;
};

// Palettes that stress the pruning: spread over the cube, crowded into one corner, with
// repeated entries, all alike, and the fixed palette with its repeated entry.
std::vector<TestPalette> TestPalettes(std::mt19937& random) {
    std::vector<TestPalette> palettes;
    for (int colours : {3, 17, 256})
        palettes.push_back({RandomBytes(kPaletteBytes, random), colours});
    Bytes crowded = RandomBytes(kPaletteBytes, random);
    // Squeezes each byte into 100..123, so all 256 entries sit close together and most cells lie
    // far from the whole group.
    for (std::uint8_t& byte : crowded) byte = static_cast<std::uint8_t>(100 + byte % 24);
    palettes.push_back({crowded, 256});
    Bytes repeated = RandomBytes(kPaletteBytes, random);
    // A period of 24 bytes is 8 triples, so entries 8, 16 and so on equal entry 0. No index above
    // 7 can then win, as the lowest index takes ties.
    for (int i = 0; i < kPaletteBytes; ++i) repeated[i] = repeated[i % 24];
    palettes.push_back({repeated, 256});
    palettes.push_back({PaletteOf({{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}), 3});
    palettes.push_back({Bytes(fixedPalette.begin(), fixedPalette.end()), 256});
    return palettes;
}

TEST(MapPixels, EveryCellGetsItsNearestEntryAsABruteForceSearchFindsIt) {
    // Two pixels anywhere inside each of the 65536 cells, in a shuffled order.
    std::mt19937 random(11);
    Bytes pixels;
    // The loop covers the cells twice. The masks drop bit 16 of the counter, so its second half
    // names the same cells again with new low bits.
    for (int cell = 0; cell < 2 * 65536; ++cell) {
        const int blue = (cell >> 11) & 31, green = (cell >> 5) & 63, red = cell & 31;
        // The random part stays below the cell size, 8 for blue and red and 4 for green, so it
        // cannot push the pixel into the next cell.
        pixels.push_back(static_cast<std::uint8_t>(8 * blue + random() % 8));
        pixels.push_back(static_cast<std::uint8_t>(4 * green + random() % 4));
        pixels.push_back(static_cast<std::uint8_t>(8 * red + random() % 8));
    }
    // Shuffling whole triples keeps each pixel in its cell while breaking up the order of the
    // cells, so a result that depended on visiting them in sequence would show.
    for (std::size_t i = pixels.size() / 3 - 1; i > 0; --i) {
        const std::size_t j = random() % (i + 1);
        std::swap_ranges(pixels.begin() + 3 * i, pixels.begin() + 3 * i + 3,
                         pixels.begin() + 3 * j);
    }
    // 512 x 256 is 131072, exactly the two pixels for each cell.
    const DecoderContext context = SizedContext(512, 256);
    for (const TestPalette& test : TestPalettes(random)) {
        // The brute-force search runs once per cell here, and both pixels of a cell are checked
        // against that one answer.
        Bytes nearest(65536);  // by cell
        for (int cell = 0; cell < 65536; ++cell) {
            const int centre[3] = {BlueCentre(cell >> 11), GreenCentre((cell >> 5) & 63),
                                   RedCentre(cell & 31)};
            nearest[cell] = static_cast<std::uint8_t>(
                BruteForceNearest(test.palette.data(), test.colours, centre));
        }
        Bytes palette = test.palette;
        Bytes indices(pixels.size() / 3);
        ASSERT_EQ(QuantizeToBuffer(context, pixels.data(), indices.data(), DitherMode::None, 1,
                                   palette.data(), test.colours),
                  test.colours);
        // Mismatches are counted, so a broken palette reports one number and not up to 131072
        // failures.
        int wrong = 0;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const int cell =
                (pixels[3 * i] >> 3) << 11 | (pixels[3 * i + 1] >> 2) << 5 | pixels[3 * i + 2] >> 3;
            wrong += indices[i] != nearest[cell];
        }
        EXPECT_EQ(wrong, 0) << test.colours << " colours";
        // A palette that was handed in must come back byte for byte.
        EXPECT_EQ(palette, test.palette);
    }
}

TEST(MapPixels, DitheringMatchesTextbookFloydSteinbergOnASerpentinePath) {
    std::mt19937 random(5);
    std::vector<TestPalette> palettes = TestPalettes(random);
    // The small sizes reach the edges of the diffusion. With width 1 only the 5/16 share downward
    // survives, with height 1 only the 7/16 share along the row, and even and odd widths put the
    // turn at different columns.
    for (int width : {1, 2, 3, 17}) {
        for (int height : {1, 2, 5}) {
            const Bytes pixels = RandomBytes(3 * static_cast<std::size_t>(width * height), random);
            const DecoderContext context = SizedContext(width, height);
            for (TestPalette& test : palettes) {
                const std::uint8_t* palette = test.palette.data();
                const int colours = test.colours;
                Bytes indices(pixels.size() / 3);
                ASSERT_EQ(
                    QuantizeToBuffer(context, pixels.data(), indices.data(),
                                     DitherMode::FloydSteinberg, 1, test.palette.data(), colours),
                    colours);
                // Whole index images are compared, because one wrong index changes the error
                // handed on and can alter many pixels after it.
                EXPECT_EQ(indices, ReferenceDither(pixels, width, height, palette, colours))
                    << width << " x " << height << ", " << colours << " colours";
            }
        }
    }
}

TEST(MapPixels, APaletteChosenByMedianCutIsMappedOntoAfterTheCountsAreCleared) {
    // Random pixels over more cells than entries, so that the counts left in the cells would
    // read as other indices.
    std::mt19937 random(12);
    const Bytes pixels = RandomBytes(3 * 40 * 30, random);
    const DecoderContext context = SizedContext(40, 30);
    for (DitherMode dither : {DitherMode::None, DitherMode::FloydSteinberg}) {
        Bytes palette(kPaletteBytes, 0);
        Bytes indices(40 * 30);
        // The 0 before the palette asks for a palette to be chosen from the pixels, where 1 means
        // that one is given. The zeroed palette is therefore output here.
        const int colours = QuantizeToBuffer(context, pixels.data(), indices.data(), dither, 0,
                                             palette.data(), 256);
        // The references search exactly this many entries, so the count has to be settled before
        // the comparison.
        ASSERT_EQ(colours, 256);
        // The expected indices are worked out from the palette the call has just written. The test
        // thus ties the indices to the chosen colours without saying which colours those should
        // be.
        EXPECT_EQ(indices, dither == DitherMode::FloydSteinberg
                               ? ReferenceDither(pixels, 40, 30, palette.data(), colours)
                               : ReferenceMapping(pixels, palette.data(), colours));
    }
}

TEST(MapPixels, AOnePixelWideColumnReceivesFiveSixteenthsOfTheErrorAbove) {
    // Grey 128 and above maps to white, 127 and below to black. Each pixel's error reaches the
    // one below as round(5/16 e), halves upward, then limited: 8 gives 3, -8 gives -2, 100
    // gives 31 limited to 23, 127 gives 40 limited to 28.
    struct Case {
        Bytes greys;
        Bytes indices;
    };
    // The pairs differ by one grey level around the threshold. In the first, 8 maps to black and
    // hands down 3, so 125 becomes 128 and turns white, while 124 becomes 127 and stays black.
    // With three pixels, 124 + 3 = 127 maps to black with error 127, which hands down 28: 100
    // reaches 128 and 99 only 127.
    const Case cases[] = {
        {{8, 125}, {0, 1}},         {{8, 124}, {0, 0}},        {{247, 130}, {1, 1}},
        {{247, 129}, {1, 0}},       {{100, 105}, {0, 1}},      {{100, 104}, {0, 0}},
        {{8, 124, 100}, {0, 0, 1}}, {{8, 124, 99}, {0, 0, 0}},
    };
    // White appears twice because fewer than three colours are refused. The repeat has the higher
    // index and loses the tie, so only 0 and 1 are expected.
    Bytes palette = PaletteOf({{0, 0, 0}, {255, 255, 255}, {255, 255, 255}});
    for (const Case& c : cases) {
        Bytes pixels;
        // Equal channels carry equal errors, so each pixel stays grey after diffusion and one
        // number describes it.
        for (std::uint8_t grey : c.greys) pixels.insert(pixels.end(), 3, grey);
        Bytes indices(c.greys.size());
        const DecoderContext context = SizedContext(1, static_cast<std::uint32_t>(c.greys.size()));
        ASSERT_EQ(QuantizeToBuffer(context, pixels.data(), indices.data(),
                                   DitherMode::FloydSteinberg, 1, palette.data(), 3),
                  3);
        // The cast to int makes the greys print as numbers; as bytes they would print as
        // characters.
        EXPECT_EQ(indices, c.indices) << int{c.greys[0]} << " " << int{c.greys[1]};
    }
}

TEST(InitQuantizer, BuildsTheErrorCurveAndClampTableForDithering) {
    const DecoderContext context = SizedContext(4, 4);
    PaletteQuantizer quantizer{};
    ASSERT_TRUE(InitQuantizer(context, quantizer, DitherMode::FloydSteinberg, fixedPalette.data(),
                              true, 256));
    EXPECT_EQ(quantizer.ditherMode, DitherMode::FloydSteinberg);
    // Errors run from -255 to 255, so the table is read at kMaxError plus the error to keep the
    // index from going negative. The samples sit on both sides of each bend: halving in integers
    // makes 16 and 17 both give 16, and 18 gives 17.
    const int errors[] = {0, 15, 16, 17, 18, 47, 48, 255, -1, -16, -47, -100, -255};
    const int applied[] = {0, 15, 16, 16, 17, 31, 32, 32, -1, -16, -31, -32, -32};
    for (std::size_t i = 0; i < std::size(errors); ++i)
        EXPECT_EQ(quantizer.errorCurve[kMaxError + errors[i]], applied[i]) << errors[i];
    // A pixel of 0..255 plus an error of up to 255 either way spans -255..510, and the samples
    // include both ends.
    const int values[] = {-255, -1, 0, 1, 254, 255, 256, 510};
    const int clamped[] = {0, 0, 0, 1, 254, 255, 255, 255};
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(quantizer.clampTable[kClampLowest + values[i]], clamped[i]) << values[i];
    // This test sets the quantizer up itself, so it must also release it.
    ReleaseQuantizer(quantizer);
}

TEST(QuantizeToBuffer, AGivenPaletteKeepsItsSizeAndTheFirstOfRepeatedEntriesWins) {
    std::mt19937 random(3);
    const Bytes pixels = RandomBytes(3 * 64 * 8, random);
    const Bytes given =
        PaletteOf({{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}});
    for (DitherMode dither : {DitherMode::None, DitherMode::FloydSteinberg}) {
        Bytes palette = given;
        Bytes indices(64 * 8, 0xEE);
        // The result is the number of entries handed in, 5, and not the 2 distinct colours among
        // them.
        EXPECT_EQ(QuantizeToBuffer(SizedContext(64, 8), pixels.data(), indices.data(), dither, 1,
                                   palette.data(), 5),
                  5);
        EXPECT_EQ(palette, given);
        // The fill of 0xEE is above 1, so this check proves two things: each index was written,
        // and none of the repeats at entries 2 to 4 was chosen.
        EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [](int i) { return i <= 1; }));
        // Without this, a mapping that sent every pixel to entry 0 would pass.
        EXPECT_NE(std::count(indices.begin(), indices.end(), 1), 0);
    }
}

TEST(QuantizeToBuffer, RefusalsChangeNothing) {
    std::mt19937 random(8);
    const Bytes pixels = RandomBytes(3 * 16, random);
    struct Case {
        const char* name;
        std::uint32_t width, height;
        int givenPalette, colours;
    };
    // Colour counts just outside 3..256 are refused both for a given palette and for one to be
    // chosen. The empty images are listed only with a palette to be chosen, since that is when
    // pixels are needed to choose from.
    const Case cases[] = {
        {"2 colours", 4, 4, 1, 2},
        {"2 colours to choose", 4, 4, 0, 2},
        {"257 colours", 4, 4, 1, 257},
        {"257 colours to choose", 4, 4, 0, 257},
        {"no pixels to choose from", 0, 4, 0, 256},
        {"no rows to choose from", 4, 0, 0, 256},
    };
    const Bytes untouched(kPaletteBytes, 0x5A);
    // Live blocks are compared with this count after each refusal, so a block taken before the
    // refusal and not returned would be noticed.
    const std::size_t before = standin::LiveGlobalBlocks();
    for (const Case& c : cases) {
        for (DitherMode dither : {DitherMode::None, DitherMode::FloydSteinberg}) {
            Bytes palette = untouched;
            Bytes indices(16, 0xEE);
            // QuantizeInPlace overwrites its input on success, so it works on a copy and the copy
            // is then compared with the original pixels.
            Bytes inPlace = pixels;
            const DecoderContext context = SizedContext(c.width, c.height);
            EXPECT_EQ(QuantizeToBuffer(context, pixels.data(), indices.data(), dither,
                                       c.givenPalette, palette.data(), c.colours),
                      0)
                << c.name;
            EXPECT_EQ(QuantizeInPlace(context, inPlace.data(), dither, c.givenPalette,
                                      palette.data(), c.colours),
                      0)
                << c.name;
            EXPECT_EQ(palette, untouched) << c.name;
            EXPECT_EQ(indices, Bytes(16, 0xEE)) << c.name;
            EXPECT_EQ(inPlace, pixels) << c.name;
            EXPECT_EQ(standin::LiveGlobalBlocks(), before) << c.name;
        }
    }
}

TEST(QuantizeToBuffer, ThreeColoursChooseAtMostThreeAndLeaveTheRestOfThePalette) {
    std::mt19937 random(4);
    const Bytes pixels = RandomBytes(3 * 100, random);
    // The pattern marks bytes that nobody wrote: three entries take 9 bytes, and the remaining 759
    // must still read 0x5A.
    Bytes palette(kPaletteBytes, 0x5A);
    Bytes indices(100);
    const std::int16_t size = QuantizeToBuffer(SizedContext(10, 10), pixels.data(), indices.data(),
                                               DitherMode::FloydSteinberg, 0, palette.data(), 3);
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [](int i) { return i < 3; }));
    EXPECT_EQ(Bytes(palette.begin() + 9, palette.end()), Bytes(kPaletteBytes - 9, 0x5A));
}

TEST(QuantizeInPlace, GivesTheIndicesOfQuantizeToBufferOverThePixels) {
    std::mt19937 random(6);
    const Bytes pixels = RandomBytes(3 * 13 * 7, random);
    const DecoderContext context = SizedContext(13, 7);
    for (DitherMode dither : {DitherMode::None, DitherMode::FloydSteinberg}) {
        for (int given : {0, 1}) {
            Bytes palette(fixedPalette.begin(), fixedPalette.end());
            Bytes indices(13 * 7);
            const std::int16_t size = QuantizeToBuffer(context, pixels.data(), indices.data(),
                                                       dither, given, palette.data(), 256);
            // Each call gets a fresh copy of the palette, because with given 0 the call writes its
            // chosen colours there and the second run must not start from the first one's result.
            Bytes inPlacePalette(fixedPalette.begin(), fixedPalette.end());
            Bytes inPlace = pixels;
            EXPECT_EQ(
                QuantizeInPlace(context, inPlace.data(), dither, given, inPlacePalette.data(), 256),
                size);
            // The in-place result is packed into the first 91 bytes, one index per pixel. The
            // other 182 bytes of the 273 must still hold the original pixels.
            EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + 13 * 7), indices);
            EXPECT_EQ(Bytes(inPlace.begin() + 13 * 7, inPlace.end()),
                      Bytes(pixels.begin() + 13 * 7, pixels.end()));
            EXPECT_EQ(inPlacePalette, palette);
        }
    }
}

TEST(Quantizers, AFailedAllocationAnywhereLeavesEveryBufferAndNoBlock) {
    std::mt19937 random(9);
    const Bytes pixels = RandomBytes(3 * 9 * 5, random);
    const DecoderContext context = SizedContext(9, 5);
    const Bytes given(fixedPalette.begin(), fixedPalette.end());
    for (bool inPlace : {false, true}) {
        for (DitherMode dither : {DitherMode::None, DitherMode::FloydSteinberg}) {
            for (int givenPalette : {0, 1}) {
                // One call shape for both entry points lets the same failure loop drive them. The
                // in-place variant ignores the indices buffer, so that buffer keeps its fill.
                auto run = [&](Bytes& image, Bytes& indices, Bytes& palette) {
                    return inPlace ? QuantizeInPlace(context, image.data(), dither, givenPalette,
                                                     palette.data(), 256)
                                   : QuantizeToBuffer(context, image.data(), indices.data(), dither,
                                                      givenPalette, palette.data(), 256);
                };
                Bytes image = pixels, indices(45), palette = given;
                // A run without failures gives the size that the loop below must finally reach.
                const std::int16_t expected = run(image, indices, palette);
                const std::size_t before = standin::LiveGlobalBlocks();
                std::int16_t size = 0;
                // Each round lets one more allocation succeed before the failure, so every
                // allocation in the call takes its turn as the one that fails. The first non-zero
                // size means the call needed no more, and the bound of 100 ends the loop if that
                // does not happen.
                for (int successes = 0; size == 0 && successes < 100; ++successes) {
                    Bytes failedImage = pixels, failedIndices(45, 0xEE), failedPalette = given;
                    standin::FailGlobalAllocAfter(successes);
                    size = run(failedImage, failedIndices, failedPalette);
                    // The failure setting is cleared before the checks, so it cannot affect later
                    // allocations.
                    standin::FailGlobalAllocAfter(-1);
                    EXPECT_EQ(standin::LiveGlobalBlocks(), before) << successes;
                    // The block count above holds for success as well, but after a success the
                    // buffers hold results and are not compared.
                    if (size != 0) continue;
                    EXPECT_EQ(failedImage, pixels) << successes;
                    EXPECT_EQ(failedIndices, Bytes(45, 0xEE)) << successes;
                    EXPECT_EQ(failedPalette, given) << successes;
                }
                EXPECT_EQ(size, expected) << inPlace << static_cast<int>(dither) << givenPalette;
            }
        }
    }
}

}  // namespace

}  // namespace kvr
