#include "render/colour_conversion.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "render/byte_clamp_table.h"
#include "render/colour_tables.h"

namespace kvr {

namespace {

TEST(ColourTables, SampleEntries) {
    struct Case {
        const ChromaTable& table;
        int v;
        int entry;
    };
    // Entries round down, not toward zero: with factor 979, redFromI[-1] is -979 >> 10 = -1, while
    // redFromI[1] is 0. Both ends of the index range, -256 and 255, are included.
    const Case cases[] = {
        {redFromI, -1, -1},      {redFromI, 1, 0},    {redFromI, 2, 1},    {redFromI, 100, 95},
        {redFromI, 254, 242},    {blueFromI, -1, 1},  {blueFromI, 1, -2},  {blueFromI, 100, -111},
        {blueFromQ, -256, -436}, {blueFromQ, -1, -2}, {blueFromQ, 1, 1},   {blueFromQ, 100, 170},
        {blueFromQ, 255, 434},   {greenFromQ, -1, 0}, {greenFromQ, 1, -1}, {greenFromQ, 2, -2},
        {redFromQ, 0, 0},        {greenFromI, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.table[c.v], c.entry) << c.v;
}

TEST(ByteClampTable, ClampsSumsToAByte) {
    const int sums[] = {-1, 0, 1, 128, 254, 255, 256, -1024, 1023, -5000, 5000};
    const int bytes[] = {0, 0, 1, 128, 254, 255, 255, 0, 255, 0, 255};
    for (std::size_t i = 0; i < std::size(sums); ++i)
        EXPECT_EQ(ClampSumToByte(sums[i]), bytes[i]) << sums[i];
}

// Planes of one row of `width` samples in a plane `stride` samples wide.
struct Planes {
    std::vector<std::int16_t> y, i, q;
    DecoderContext context{};

    Planes(std::vector<std::int16_t> luma, std::vector<std::int16_t> inPhase,
           std::vector<std::int16_t> quadrature, int offset, std::uint32_t stride)
        : y(std::move(luma)), i(std::move(inPhase)), q(std::move(quadrature)) {
        // Missing samples become 0, so an empty vector gives a plane of zeros. Resizing must come
        // before data() is taken, because growing a vector can move its storage.
        y.resize(stride);
        i.resize(stride);
        q.resize(stride);
        // These pointers lead into this object's own vectors; a copied Planes would still read the
        // samples of the original.
        context.planeY = y.data();
        context.planeI = i.data();
        context.planeQ = q.data();
        context.paddedWidth = stride;
        context.channels[0].sampleOffset = offset;
    }
};

TEST(ColourConversion, PixelsOfTheFinishedImage) {
    // y' = y + offset; with no chrominance all three bytes are the clamped y'.
    Planes planes({200, -105, 0}, {0, 0, 20}, {0, 0, 10}, 100, 4);
    // The plane is 4 samples wide but the image only 3, so the fourth sample must not appear. The
    // row takes 3 * 3 + 3 = 12 bytes.
    planes.context.width = 3;
    planes.context.height = 1;
    planes.context.rowPadding = 3;
    std::vector<std::uint8_t> bgr(12, 0xEE), rgb(12, 0xEE);
    ConvertYiqImage(planes.context, bgr.data());
    ConvertYiqImageV3(planes.context, rgb.data());
    // The table entries give red 100 + 19 + 6 = 125, green 100 - 6 - 7 = 87 and blue 100 - 23 + 17
    // = 94. All fit a byte, so the casts below change nothing.
    const int red = 100 + redFromI[20] + redFromQ[10];
    const int green = 100 + greenFromI[20] + greenFromQ[10];
    const int blue = 100 + blueFromI[20] + blueFromQ[10];
    EXPECT_EQ(bgr, (std::vector<std::uint8_t>{
                       255, 255, 255, 0, 0, 0, static_cast<std::uint8_t>(blue),
                       static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(red), 0, 0, 0}));
    for (int k = 0; k < 9; k += 3) {
        EXPECT_EQ(rgb[k], bgr[k + 2]);
        EXPECT_EQ(rgb[k + 1], bgr[k + 1]);
        EXPECT_EQ(rgb[k + 2], bgr[k]);
    }
}

TEST(ColourConversion, LevelsDivideTruncatingTowardZero) {
    // -3 / 2 is -1, not -2; with offset 10 the grey level gives 9 where a shift would give 8.
    Planes planes({-3, 21, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 10, 4);
    std::vector<std::uint8_t> grey(4, 0xEE), colour(12, 0xEE);
    // The context's width and rowPadding are still 0 here, so the row length and its alignment
    // have to follow from the w passed in.
    ConvertGreyLevel(planes.context, grey.data(), 2, 1, 2);
    ConvertYiqLevel(planes.context, colour.data(), 2, 1, 2);
    EXPECT_EQ(grey, (std::vector<std::uint8_t>{9, 20, 0, 0}));
    // Two pixels take 6 bytes and 2 alignment bytes; the last 4 bytes lie beyond the row and must
    // keep their fill.
    EXPECT_EQ(colour,
              (std::vector<std::uint8_t>{9, 9, 9, 20, 20, 20, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(ColourConversion, GreyValuesAreClampedByBothGreyOperations) {
    Planes planes({245, 244, -9, 32000}, {}, {}, 10, 4);
    planes.context.width = 4;
    planes.context.height = 1;
    std::vector<std::uint8_t> image(4), level(4);
    ConvertGreyImage(planes.context, image.data());
    // Divisor 1 leaves the samples undivided, so the bytes must match the image operation's. The
    // fourth byte is alignment here, not a pixel, and is left out of the comparison.
    ConvertGreyLevel(planes.context, level.data(), 3, 1, 1);
    EXPECT_EQ(image, (std::vector<std::uint8_t>{255, 254, 1, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(level.begin(), level.begin() + 3),
              (std::vector<std::uint8_t>{255, 254, 1}));
}

}  // namespace

}  // namespace kvr
