/*
 * Checks the size arithmetic with small images worked out by hand and with values on both sides of
 * each limit. Each test fills just the context fields that its function reads.
 */
#include "codec/image_geometry.h"

#include <gtest/gtest.h>

namespace kvr {

namespace {

// One pixel with 3 levels grows to a full 8 x 8 block. The second case mixes a side that must grow
// with one that is already a multiple of 16.
TEST(ImageGeometry, PadsToAMultipleOfTwoToTheLevels) {
    DecoderContext context{};
    context.width = 1;
    context.height = 1;
    context.levels = 3;
    ComputePaddedSize(context);
    EXPECT_EQ(context.paddedWidth, 8u);
    EXPECT_EQ(context.paddedHeight, 8u);
    EXPECT_EQ(context.paddedArea, 64);

    context.width = 113;
    context.height = 64;
    context.levels = 4;
    ComputePaddedSize(context);
    EXPECT_EQ(context.paddedWidth, 128u);
    EXPECT_EQ(context.paddedHeight, 64u);
}

TEST(ImageGeometry, RowSizesAtTheImageDepthAndAtEightBits) {
    DecoderContext context{};
    context.width = 5;
    context.height = 3;
    context.bitsPerPixel = 24;
    ComputeRowSizes(context);
    EXPECT_EQ(context.rowPadding, 1);  // 15 bytes to 16
    EXPECT_EQ(context.imageBytes, 48);
    // At 8 bits a row is 5 bytes padded to 8, and three rows make 24.
    EXPECT_EQ(context.rowPadding8, 3);
    EXPECT_EQ(context.imageBytes8, 24);
    EXPECT_EQ(PixelArrayBytes(5, 3, 24), 48u);
    // A row of 98301 bytes pads to 98304, and the product exceeds a signed 32-bit value, so this
    // holds the function to its wider arithmetic.
    EXPECT_EQ(PixelArrayBytes(32767, 32767, 24), 98304ull * 32767);
}

TEST(ImageGeometry, SupportedSizesAndLevels) {
    struct Case {
        std::uint32_t width, height, levels;
        bool supported;
    };
    // With 10 levels, 1024 leaves one coarsest sample and fails, while 1025 pads to 2048 and
    // leaves two. The 1 x 1 case passes because without levels the minimum does not apply.
    const Case cases[] = {
        {1, 1, 0, true},         {32767, 32767, 10, true}, {0, 4, 1, false},
        {4, 0, 1, false},        {32768, 4, 1, false},     {4, 65535, 1, false},
        {4, 4, 1, true},         {3, 4, 1, true},          {2, 4, 1, false},
        {1024, 1024, 10, false}, {1025, 1025, 10, true},   {4096, 4096, 11, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSupportedGeometry(c.width, c.height, c.levels), c.supported)
            << c.width << " x " << c.height << ", " << c.levels << " levels";
    }
}

}  // namespace

}  // namespace kvr
