#include "tools/tile_sample.h"

#include <gtest/gtest.h>

namespace kvr {

namespace {

// Each pixel's channels hold its tile's column and row, and its place in the tile.
kvr::encoder::SourceImage TiledPicture(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t side) {
    kvr::encoder::SourceImage image{width, height, 3, {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            image.pixels.push_back(static_cast<std::uint8_t>(x / side));
            image.pixels.push_back(static_cast<std::uint8_t>(y / side));
            image.pixels.push_back(static_cast<std::uint8_t>(x % side + side * (y % side)));
        }
    }
    return image;
}

TEST(SampleOfTiles, TakesEveryShareOfTheTilesShiftedRowByRow) {
    constexpr std::uint32_t kSide = 4, kShare = 3;
    // 29 columns hold 7 whole tiles and a part: two tiles of three in each row; 18 rows end in a
    // row of tiles cut short.
    const kvr::encoder::SourceImage image = TiledPicture(29, 18, kSide);
    kvr::encoder::SourceImage sample;
    ASSERT_TRUE(kvr::tool::SampleOfTiles(image, kSide, kShare, sample));
    ASSERT_EQ(sample.width, 2 * kSide);
    ASSERT_EQ(sample.height, image.height);
    ASSERT_EQ(sample.channels, 3);
    for (std::uint32_t y = 0; y < sample.height; ++y) {
        for (std::uint32_t x = 0; x < sample.width; ++x) {
            const std::uint8_t* pixel = sample.Row(y) + 3 * x;
            const std::uint32_t row = y / kSide;
            EXPECT_EQ(pixel[0], x / kSide * kShare + row % kShare) << x << ", " << y;
            EXPECT_EQ(pixel[1], row);
            EXPECT_EQ(pixel[2], x % kSide + kSide * (y % kSide));
        }
    }
}

TEST(SampleOfTiles, RefusesPicturesTooNarrowForTwoTilesARow) {
    const kvr::encoder::SourceImage image = TiledPicture(23, 8, 4);
    kvr::encoder::SourceImage sample{1, 1, 1, {7}};
    EXPECT_FALSE(kvr::tool::SampleOfTiles(image, 4, 3, sample));
    EXPECT_EQ(sample.width, 1u);
    EXPECT_FALSE(kvr::tool::SampleOfTiles(image, 0, 3, sample));
}

}  // namespace

}  // namespace kvr
