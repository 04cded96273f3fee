/*
 * Checks the size, header, colour table and pixel location of level pictures, and what is left
 * when memory runs out. Prepare builds a context with random but repeatable coefficient planes;
 * UseFixedPalette, called after it, adds a handed-in palette. FillLevelColours and
 * MakeLevelPicture fill different parts of the same drawInfo, which the tests then read back.
 * After each test TearDown checks that no block is left over, so a LevelPicture has to free its
 * own.
 */
#include "render/level_picture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/image_geometry.h"
#include "platform/win_api.h"
#include "render/packed_bitmap.h"

namespace kvr {

namespace {

// A decode in the middle: planes of coefficients, a drawing header and a bitmap to fill.
class Levels : public ::testing::Test {
  protected:
    void Prepare(std::uint32_t width, std::uint32_t height, std::uint16_t levels, int colourType,
                 int display) {
        // Resets usePalette and palette too, so a second Prepare within one test starts without a
        // palette.
        context_ = DecoderContext{};
        context_.width = width;
        context_.height = height;
        context_.levels = levels;
        context_.colourType = static_cast<std::int16_t>(colourType);
        context_.bitsPerPixel = colourType == kColourTypeGrey ? 8 : 24;
        context_.displayBitsPerPixel = static_cast<std::int16_t>(display);
        context_.signature[kOffsetVersionMinor] = '5';
        context_.channels[0].sampleOffset = 128;
        // Width, height and levels must be set by now, and the planes can be sized only
        // afterwards, as they hold paddedArea samples.
        ComputePaddedSize(context_);
        ComputeRowSizes(context_);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> value(-40, 40);
        for (auto& plane : planes_) {
            plane.resize(static_cast<std::size_t>(context_.paddedArea));
            for (auto& sample : plane) sample = static_cast<std::int16_t>(value(random));
        }
        context_.planeY = planes_[0].data();
        context_.planeI = planes_[1].data();
        context_.planeQ = planes_[2].data();
        drawInfo_.assign(kInfoHeaderBytes + kColourTableBytes, 0);
        bitmap_.assign(static_cast<std::size_t>(context_.imageBytes) + 4096, 0);
        // The pointers are taken after assign, which can move a vector's storage.
        context_.drawInfo = drawInfo_.data();
        context_.outputBits = bitmap_.data();
    }

    void UseFixedPalette() {
        context_.usePalette = 1;
        context_.palette = fixed_.data();
    }

    // Compares three bytes of each 4-byte entry; the reserved fourth is not looked at.
    bool ColoursAre(const PaletteTriples& triples) const {
        for (int i = 0; i < kPaletteEntries; ++i) {
            for (int c = 0; c < 3; ++c) {
                if (drawInfo_[kInfoHeaderBytes + 4 * static_cast<std::size_t>(i) +
                              static_cast<std::size_t>(c)] !=
                    triples[3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(c)])
                    return false;
            }
        }
        return true;
    }

    // Runs once the local pictures of the test body are destroyed, so their blocks must be gone as
    // well.
    void TearDown() override { EXPECT_EQ(standin::LiveGlobalBlocks(), 0u); }

    DecoderContext context_{};
    std::vector<std::int16_t> planes_[3];
    std::vector<std::uint8_t> drawInfo_;
    std::vector<std::uint8_t> bitmap_;
    PaletteTriples fixed_ = fixedPalette;
    PaletteTriples uniform_ = uniformPalette;
};

TEST_F(Levels, EachLevelIsAPictureOfItsSizeInTheBitmapsPixels) {
    Prepare(113, 64, 4, kColourTypeColour, 24);  // pads to 128 x 64
    // 128 x 64 shifted right by 4, 3, 2 and 1. The padded width counts: 113 >> 4 would give 7 at
    // step 0, not 8.
    const std::uint32_t sizes[4][2] = {{8, 4}, {16, 8}, {32, 16}, {64, 32}};
    for (int step = 0; step < 4; ++step) {
        LevelPicture picture;
        ASSERT_EQ(MakeLevelPicture(context_, step, uniform_, picture), KVR_OK);
        EXPECT_EQ(picture.width, sizes[step][0]);
        EXPECT_EQ(picture.height, sizes[step][1]);
        EXPECT_EQ(BitmapBitCount(drawInfo_.data()), 24);
        EXPECT_EQ(BitmapWidth(drawInfo_.data()), static_cast<std::int32_t>(sizes[step][0]));
        EXPECT_EQ(picture.bits, bitmap_.data());
    }
}

TEST_F(Levels, PaletteDisplaysMapColourLevelsOntoTheUniformPaletteOrTheFixedOne) {
    Prepare(40, 24, 2, kColourTypeColour, 8);
    FillLevelColours(context_, uniform_);
    EXPECT_TRUE(ColoursAre(uniformPalette));
    LevelPicture picture;
    ASSERT_EQ(MakeLevelPicture(context_, 0, uniform_, picture), KVR_OK);
    EXPECT_EQ(BitmapBitCount(drawInfo_.data()), 8);
    ASSERT_NE(picture.ownBits, nullptr);
    EXPECT_EQ(picture.bits, picture.ownBits);

    Prepare(40, 24, 2, kColourTypeColour, 8);
    UseFixedPalette();
    FillLevelColours(context_, uniform_);
    EXPECT_TRUE(ColoursAre(fixedPalette));
}

TEST_F(Levels, GreyLevelsAreDrawnOnTheGreyRampUnlessMappedOntoThePalette) {
    // The display has 24 bits, yet the header must say 8 below, because grey images are drawn with
    // 8 bits whatever the display.
    Prepare(24, 24, 3, kColourTypeGrey, 24);
    FillLevelColours(context_, uniform_);
    EXPECT_TRUE(ColoursAre(greyRamp));
    LevelPicture picture;
    ASSERT_EQ(MakeLevelPicture(context_, 2, uniform_, picture), KVR_OK);
    EXPECT_EQ(BitmapBitCount(drawInfo_.data()), 8);
    EXPECT_EQ(picture.bits, bitmap_.data());
}

TEST_F(Levels, AColourLevelThatCannotBeMappedFailsAGreyOneHasNoPicture) {
    Prepare(40, 24, 2, kColourTypeColour, 8);
    standin::FailOneGlobalAlloc(0);
    {
        // The inner scope destroys this picture before the grey half declares its own.
        LevelPicture picture;
        EXPECT_EQ(MakeLevelPicture(context_, 0, uniform_, picture), KVR_ERROR_OUT_OF_MEMORY);
    }
    standin::FailGlobalAllocAfter(-1);

    Prepare(40, 24, 2, kColourTypeGrey, 8);
    UseFixedPalette();
    standin::FailOneGlobalAlloc(0);
    LevelPicture picture;
    EXPECT_EQ(MakeLevelPicture(context_, 0, uniform_, picture), KVR_OK);
    // IndexGreyLevel gives up without its block, so bits is never set while the status stays
    // KVR_OK. A caller therefore has to test bits as well as the status.
    EXPECT_EQ(picture.bits, nullptr);
    standin::FailGlobalAllocAfter(-1);
}

}  // namespace

}  // namespace kvr
