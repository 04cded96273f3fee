/*
 * Checks the palette step by comparing it with the quantizer run directly on packed triples.
 * DecodedImage builds the input rows with their alignment bytes, Quantized computes the index rows
 * and palette to expect, and the tests run ConvertToIndexedImage on the image and compare both.
 * They cover the grey ramp, the in-place and copying paths, grey pixels of one or three bytes, and
 * refused colour types. The last test makes allocations fail one after another and checks that a
 * failed conversion changes nothing and keeps no block.
 */
#include "render/indexed_image.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/format.h"
#include "codec/image_geometry.h"
#include "platform/win_api.h"
#include "render/palette_quantizer.h"
#include "render/palette_tables.h"

namespace kvr {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The implementation keeps its own constant for this value in an unnamed namespace, so the two
// have to be changed together.
constexpr int kGreyAlternative = 622;
constexpr std::uint8_t kAlignmentFill = 0xEE;

// A decoded image at outputBits as the display step leaves it: rows of `bitsPerPixel` pixels,
// each followed by its alignment bytes (filled here with a pattern, not 0, to show whether they
// are read as pixels or written).
struct DecodedImage {
    // `pixels` holds the rows packed, without alignment bytes, and must have at least height *
    // width * bitsPerPixel / 8 bytes.
    DecodedImage(int colourType, std::uint32_t width, std::uint32_t height, int bitsPerPixel,
                 const Bytes& pixels) {
        context.colourType = static_cast<std::int16_t>(colourType);
        context.width = width;
        context.height = height;
        context.bitsPerPixel = static_cast<std::int16_t>(bitsPerPixel);
        // Needs the size and depth set above; the rowPadding used in the loop below comes from
        // here.
        ComputeRowSizes(context);
        const std::size_t rowBytes = width * static_cast<std::size_t>(bitsPerPixel / 8);
        for (std::uint32_t y = 0; y < height; ++y) {
            bits.insert(bits.end(), pixels.begin() + y * rowBytes,
                        pixels.begin() + (y + 1) * rowBytes);
            bits.insert(bits.end(), context.rowPadding, kAlignmentFill);
        }
        // Taken only after the last insert, since a growing vector can move its storage. A copied
        // DecodedImage would still point at the bits of the original.
        context.outputBits = bits.data();
    }

    DecoderContext context{};
    Bytes bits;
};

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

Bytes Tripled(const Bytes& greys) {
    Bytes triples;
    for (std::uint8_t grey : greys) triples.insert(triples.end(), 3, grey);
    return triples;
}

// What the palette step must leave: the quantizer's indices for the packed triples as 8-bit
// rows with zero alignment bytes, and its palette.
struct Expected {
    Bytes rows;
    Bytes palette;
};

// Works on its own copy of `palette`: with usePalette set the copy is mapped onto, otherwise the
// quantizer fills it with the chosen colours. Going through QuantizeToBuffer leaves the triples
// intact and also holds the in-place quantizer to the same result.
Expected Quantized(const Bytes& triples, std::uint32_t width, std::uint32_t height, int dither,
                   int usePalette, const Bytes& palette) {
    const DitherMode mode = dither != 0 ? DitherMode::FloydSteinberg : DitherMode::None;
    DecoderContext context{};
    context.width = width;
    context.height = height;
    Expected expected{{}, palette};
    Bytes indices(std::size_t{width} * height);
    EXPECT_NE(QuantizeToBuffer(context, triples.data(), indices.data(), mode, usePalette != 0,
                               expected.palette.data(), 256),
              0);
    // The bytes needed to reach a multiple of 4. Unsigned wrap-around keeps this right because
    // 2^32 is itself a multiple of 4: width 5 gives 3, width 8 gives 0.
    const std::size_t padding = (0u - width) % 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        expected.rows.insert(expected.rows.end(), indices.begin() + y * width,
                             indices.begin() + (y + 1) * width);
        expected.rows.insert(expected.rows.end(), padding, 0);
    }
    return expected;
}

Bytes HandedInOrZeroPalette(int usePalette) {
    return usePalette != 0 ? Bytes(fixedPalette.begin(), fixedPalette.end())
                           : Bytes(kPaletteBytes, 0);
}

// Index rows are shorter than the 24-bit rows they replace, so only the start of the buffer is
// compared. At 5 x 3 the colour rows fill 48 bytes and the index rows 24.
Bytes RowsOf(const DecodedImage& image, std::size_t bytes) {
    return Bytes(image.bits.begin(), image.bits.begin() + static_cast<std::ptrdiff_t>(bytes));
}

TEST(ConvertToIndexedImage, AGreyImageWithoutAHandedInPaletteKeepsItsSamplesOnTheGreyRamp) {
    DecodedImage image(kColourTypeGrey, 5, 3, 8, RandomBytes(15, 1));
    const Bytes decoded = image.bits;
    Bytes palette(kPaletteBytes, 0x5A);
    // Dithering must have no effect here, because this case returns before the quantizer is
    // reached.
    image.context.ditherOn = 1;
    ASSERT_TRUE(ConvertToIndexedImage(image.context, palette.data()));
    EXPECT_EQ(palette, Bytes(greyRamp.begin(), greyRamp.end()));
    // The whole buffer is compared, alignment bytes included: the samples already serve as
    // indices, so no row is rewritten.
    EXPECT_EQ(image.bits, decoded);
}

TEST(ConvertToIndexedImage, ColourRowsBecomeIndexRowsWithZeroAlignmentBytes) {
    // Widths that are a multiple of 4 are converted in place, the others through a copy.
    for (std::uint32_t width = 1; width <= 9; ++width) {
        // Three bytes per pixel, `width` pixels, three rows.
        const Bytes triples = RandomBytes(3 * width * 3, width);
        for (int usePalette : {0, 1}) {
            for (int dither : {0, 1}) {
                DecodedImage image(kColourTypeColour, width, 3, 24, triples);
                image.context.usePalette = usePalette;
                image.context.ditherOn = dither;
                Bytes palette = HandedInOrZeroPalette(usePalette);
                // Computed before the conversion, which may overwrite `palette`.
                const Expected expected = Quantized(triples, width, 3, dither, usePalette, palette);
                ASSERT_TRUE(ConvertToIndexedImage(image.context, palette.data())) << width;
                EXPECT_EQ(RowsOf(image, expected.rows.size()), expected.rows)
                    << width << " " << usePalette << dither;
                EXPECT_EQ(palette, expected.palette) << width;
            }
        }
    }
}

TEST(ConvertToIndexedImage, GreyImagesOnAPaletteAreQuantizedAsTriplesOfTheirSamples) {
    // 622 is grey too: without a handed-in palette it gets one chosen from its grey triples.
    // The decoder writes it as colour rows of three equal bytes, which give the same result.
    const Bytes greys = RandomBytes(5 * 3, 7);
    struct Case {
        int colourType;
        int bitsPerPixel;
        int usePalette;
    };
    // Type 61 without a handed-in palette is absent because it takes the grey ramp instead of the
    // quantizer. The 24-bit cases check that pixels are stepped over by 3 bytes and only the first
    // byte of each is taken.
    const Case cases[] = {
        {kColourTypeGrey, 8, 1},   {kGreyAlternative, 8, 0},  {kGreyAlternative, 8, 1},
        {kGreyAlternative, 24, 0}, {kGreyAlternative, 24, 1},
    };
    for (const Case& c : cases) {
        for (int dither : {0, 1}) {
            DecodedImage image(c.colourType, 5, 3, c.bitsPerPixel,
                               c.bitsPerPixel == 8 ? greys : Tripled(greys));
            image.context.usePalette = c.usePalette;
            image.context.ditherOn = dither;
            Bytes palette = HandedInOrZeroPalette(c.usePalette);
            const Expected expected =
                Quantized(Tripled(greys), 5, 3, dither, c.usePalette, palette);
            ASSERT_TRUE(ConvertToIndexedImage(image.context, palette.data()));
            EXPECT_EQ(RowsOf(image, expected.rows.size()), expected.rows)
                << c.colourType << " " << c.bitsPerPixel << " " << c.usePalette << dither;
            EXPECT_EQ(palette, expected.palette);
        }
    }
}

TEST(ConvertToIndexedImage, OtherColourTypesAreRefusedUntouched) {
    // Apart from 0, these are the direct neighbours of the accepted values 61, 62 and 622.
    for (int colourType : {0, 60, 63, 621, 623}) {
        DecodedImage image(colourType, 5, 3, 24, RandomBytes(45, 2));
        image.context.usePalette = 0;
        const Bytes decoded = image.bits;
        Bytes palette(kPaletteBytes, 0x5A);
        EXPECT_FALSE(ConvertToIndexedImage(image.context, palette.data())) << colourType;
        EXPECT_EQ(image.bits, decoded);
        EXPECT_EQ(palette, Bytes(kPaletteBytes, 0x5A));
    }
}

TEST(ConvertToIndexedImage, AFailedAllocationLeavesTheImageThePaletteAndNoBlock) {
    struct Case {
        int colourType;
        std::uint32_t width;
        int bitsPerPixel;
        int usePalette;
    };
    // Width 5 goes through a copy of the triples. The last case, colour at width 4, has no
    // alignment bytes and is quantized in place, so an allocation failing there belongs to the
    // quantizer.
    const Case cases[] = {
        {kColourTypeGrey, 5, 8, 1},    {kGreyAlternative, 5, 8, 0},   {kColourTypeColour, 5, 24, 0},
        {kColourTypeColour, 5, 24, 1}, {kColourTypeColour, 4, 24, 0},
    };
    for (const Case& c : cases) {
        const Bytes pixels =
            RandomBytes(c.width * 3 * static_cast<std::size_t>(c.bitsPerPixel / 8), 3);
        // Shared by the reference run and the failing runs, so that they differ only in the
        // allocation limit.
        auto convert = [&](DecodedImage& image, Bytes& palette) {
            image.context.usePalette = c.usePalette;
            image.context.ditherOn = 1;
            return ConvertToIndexedImage(image.context, palette.data());
        };
        DecodedImage reference(c.colourType, c.width, 3, c.bitsPerPixel, pixels);
        Bytes referencePalette = HandedInOrZeroPalette(c.usePalette);
        ASSERT_TRUE(convert(reference, referencePalette));
        // Counted after the reference run, so a block that run might leave allocated is not blamed
        // on the runs below.
        const std::size_t before = standin::LiveGlobalBlocks();
        bool result = false;
        // Each round lets one more allocation succeed, so every allocation of the conversion gets
        // its turn to fail until a run completes. The limit of 100 ends the loop if none does, and
        // the check after it reports that.
        for (int successes = 0; !result && successes < 100; ++successes) {
            DecodedImage image(c.colourType, c.width, 3, c.bitsPerPixel, pixels);
            const Bytes decoded = image.bits;
            Bytes palette = HandedInOrZeroPalette(c.usePalette);
            standin::FailGlobalAllocAfter(successes);
            result = convert(image, palette);
            // Reset before the checks, so the limit applies to the conversion alone.
            standin::FailGlobalAllocAfter(-1);
            EXPECT_EQ(standin::LiveGlobalBlocks(), before);
            if (result) {
                EXPECT_EQ(image.bits, reference.bits);
                EXPECT_EQ(palette, referencePalette);
            } else {
                // This also binds the in-place case, where the indices overwrite the pixels:
                // nothing may be written there while an allocation can still fail.
                EXPECT_EQ(image.bits, decoded) << successes;
                EXPECT_EQ(palette, HandedInOrZeroPalette(c.usePalette)) << successes;
            }
        }
        EXPECT_TRUE(result) << c.colourType << " " << c.width;
    }
}

}  // namespace

}  // namespace kvr
