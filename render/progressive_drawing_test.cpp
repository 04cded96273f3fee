/*
 * Runs RenderIncrementally on small planes of pseudo-random coefficients with a window and checks
 * each draw as it happens. Prepare builds the context, its buffers and the window, and installs an
 * observer that turns a draw outside a paint cycle into a Draw record, read from the drawing
 * header and the window. The tests compare these records with the expected sizes and colours, and
 * the final bitmap with what RenderAtOnce makes of the same planes. AtOnce is called before
 * RenderIncrementally, so that both start from the same coefficients.
 */
#include "render/progressive_drawing.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/byte_clamp_table.h"
#include "codec/image_geometry.h"
#include "render/packed_bitmap.h"
#include "render/palette_tables.h"
#include "render/render_decoded_image.h"

namespace {

// One observed draw. The values are copied out at once, because the next level reuses the same
// drawing header and pixel area.
struct Draw {
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bits;
    bool uniformColours;  // the drawing colour table holds the uniform palette
    bool showsLevel;      // a 24-bit level: the window shows the converted level, stretched
};

// A decode in the middle: planes of coefficients, a drawing header, a bitmap to fill, a window.
class Drawing : public ::testing::Test {
  protected:
    void Prepare(std::uint32_t width, std::uint32_t height, std::uint16_t levels, int colourType,
                 int display) {
        // The class belongs to the process, not to the fixture, so it is registered on the first
        // call and kept for the later tests.
        static bool registered = false;
        if (!registered) {
            WNDCLASSA windowClass{};
            windowClass.lpfnWndProc = DefWindowProcA;
            windowClass.lpszClassName = "DrawingWindow";
            RegisterClassA(&windowClass);
            registered = true;
        }
        // A test may call Prepare twice; the first window has to go, or its handle would be lost
        // when the new one is stored.
        if (window_ != nullptr) DestroyWindow(window_);
        window_ = CreateWindowExA(0, "DrawingWindow", "", 0, 0, 0, 160, 120, nullptr, nullptr,
                                  nullptr, nullptr);
        draws_.clear();
        BuildByteClampTable();
        // A fresh context also drops the palette that an earlier Prepare's test body set.
        context_ = DecoderContext{};
        context_.width = width;
        context_.height = height;
        context_.levels = levels;
        context_.colourType = static_cast<std::int16_t>(colourType);
        context_.bitsPerPixel = colourType == kColourTypeGrey ? 8 : 24;
        context_.displayBitsPerPixel = static_cast<std::int16_t>(display);
        context_.signature[kOffsetVersionMinor] = '5';
        context_.channels[0].sampleOffset = 128;
        // The sizes must be known before the buffers are made: paddedArea sizes the planes below
        // and imageBytes the bitmap.
        ComputePaddedSize(context_);
        ComputeRowSizes(context_);
        // The fixed seed gives repeated runs the same coefficients, so a failure can be
        // reproduced.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> value(-40, 40);
        for (auto& plane : planes_) {
            plane.resize(static_cast<std::size_t>(context_.paddedArea));
            for (auto& sample : plane) sample = static_cast<std::int16_t>(value(random));
        }
        drawInfo_.assign(kInfoHeaderBytes + kColourTableBytes, 0);
        // The spare 4096 bytes are part of the comparison with AtOnce, whose bitmap has the same
        // size, so a stray write behind the image shows up as a difference.
        bitmap_.assign(static_cast<std::size_t>(context_.imageBytes) + 4096, 0);
        context_.drawInfo = drawInfo_.data();
        context_.outputBits = bitmap_.data();
        context_.window = window_;
        Use(planes_);
        standin::SetWindowDrawObserver([this](HWND, bool paintCycle) {
            if (paintCycle) return;
            // The drawing colour table starts at byte 40 with 4 bytes an entry, the palette has 3.
            // The first entry is compared in full, the last by its first byte: 40 + 4 * 255 = 1060
            // against 3 * 255 = 765.
            const bool uniform = std::equal(uniformPalette.begin(), uniformPalette.begin() + 3,
                                            drawInfo_.begin() + 40) &&
                                 drawInfo_[40 + 4 * 255] == uniformPalette[765];
            draws_.push_back({BitmapWidth(drawInfo_.data()), BitmapHeight(drawInfo_.data()),
                              BitmapBitCount(drawInfo_.data()), uniform, ShowsLevel()});
        });
    }

    // Whether the window shows, at a few places, the level's pixels in the bitmap's pixel area
    // (where the level conversion put them), stretched over the window's 160 x 120.
    bool ShowsLevel() const {
        const int w = BitmapWidth(drawInfo_.data());
        const int h = BitmapHeight(drawInfo_.data());
        if (BitmapBitCount(drawInfo_.data()) != 24) return false;
        const HDC dc = GetDC(window_);
        bool same = true;
        // The window point is scaled down to the level and its row flipped, since the bitmap is
        // stored bottom-up. In an 8 x 4 level, (80, 60) falls on column 4 and row 2 from the top,
        // which is stored row 1, so the pixel is at 1 * 24 + 3 * 4 = 36.
        for (const auto& [x, y] : {std::pair{0, 0}, {159, 119}, {80, 60}, {13, 101}}) {
            const std::uint8_t* pixel = bitmap_.data() +
                                        static_cast<std::size_t>(h - 1 - y * h / 120) * RowStride(w) +
                                        3 * static_cast<std::size_t>(x * w / 160);
            // Pixels are stored as blue, green, red, hence the reversed indices for RGB.
            same = same && GetPixel(dc, x, y) == RGB(pixel[2], pixel[1], pixel[0]);
        }
        ReleaseDC(window_, dc);
        return same;
    }
    // Bytes in a 24-bit row, rounded up to a multiple of 4: 10 pixels take 30 bytes and give 32.
    static std::size_t RowStride(int w) { return (3 * static_cast<std::size_t>(w) + 3) / 4 * 4; }

    // The observer captures this fixture, so it is removed before the fixture goes away. With the
    // window destroyed too, the counters must be back at zero, which makes each test a leak check
    // as well.
    void TearDown() override {
        standin::SetWindowDrawObserver({});
        DestroyWindow(window_);
        EXPECT_EQ(standin::LiveGdiObjects(), 0u);
        EXPECT_EQ(standin::LiveDeviceContexts(), 0u);
        EXPECT_EQ(standin::LiveGlobalBlocks(), 0u);
    }

    // The context gets bare pointers into the vectors, so the planes must not be resized
    // afterwards.
    void Use(std::vector<std::int16_t> (&planes)[3]) {
        context_.planeY = planes[0].data();
        context_.planeI = planes[1].data();
        context_.planeQ = planes[2].data();
    }

    // The bitmap that decoding without a window makes of the same planes.
    std::vector<std::uint8_t> AtOnce() {
        // The transform gets its own copies, leaving planes_ untouched for the incremental run
        // that follows.
        std::vector<std::int16_t> copies[3] = {planes_[0], planes_[1], planes_[2]};
        DecoderContext context = context_;
        std::vector<std::uint8_t> bitmap(bitmap_.size(), 0);
        context.planeY = copies[0].data();
        context.planeI = copies[1].data();
        context.planeQ = copies[2].data();
        context.window = nullptr;
        EXPECT_EQ(RenderAtOnce(context, bitmap.data()), 0);
        return bitmap;
    }

    DecoderContext context_{};
    std::vector<std::int16_t> planes_[3];
    std::vector<std::uint8_t> drawInfo_;
    std::vector<std::uint8_t> bitmap_;
    std::vector<Draw> draws_;
    HWND window_ = nullptr;
};

// With 4 levels the first draw is 128 >> 4 by 64 >> 4, that is 8 x 4, and each later one doubles
// both sides. The last draw is 64 x 32, since drawing comes before a step and the full size is
// reached after the fourth.
TEST_F(Drawing, EveryLevelIsDrawnAtItsSizeBeforeItsStepAndTheEndIsTheSame) {
    Prepare(113, 64, 4, kColourTypeColour, 24);  // pads to 128 x 64
    const std::vector<std::uint8_t> expected = AtOnce();
    ASSERT_EQ(RenderIncrementally(context_, bitmap_.data()), 0);
    ASSERT_EQ(draws_.size(), 4u);
    const std::int32_t sizes[4][2] = {{8, 4}, {16, 8}, {32, 16}, {64, 32}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(draws_[i].width, sizes[i][0]);
        EXPECT_EQ(draws_[i].height, sizes[i][1]);
        EXPECT_EQ(draws_[i].bits, 24);
        EXPECT_TRUE(draws_[i].showsLevel) << i;
    }
    EXPECT_EQ(bitmap_, expected);
}

TEST_F(Drawing, PaletteDisplaysDrawColourLevelsOnTheUniformPaletteOrTheOneHandedIn) {
    Prepare(40, 24, 2, kColourTypeColour, 8);
    ASSERT_EQ(RenderIncrementally(context_, bitmap_.data()), 0);
    ASSERT_EQ(draws_.size(), 2u);
    EXPECT_EQ(draws_[0].bits, 8);
    EXPECT_TRUE(draws_[0].uniformColours);
    EXPECT_EQ(uniformTriples, uniformPalette);

    // The second run hands in a palette, so the colour table must no longer match the uniform one.
    std::vector<std::uint8_t> fixed(fixedPalette.begin(), fixedPalette.end());
    Prepare(40, 24, 2, kColourTypeColour, 8);
    context_.usePalette = 1;
    context_.palette = fixed.data();
    ASSERT_EQ(RenderIncrementally(context_, bitmap_.data()), 0);
    ASSERT_EQ(draws_.size(), 2u);
    EXPECT_FALSE(draws_[1].uniformColours);
}

TEST_F(Drawing, GreyLevelsAreDrawnOnTheGreyRamp) {
    Prepare(24, 24, 3, kColourTypeGrey, 24);
    ASSERT_EQ(RenderIncrementally(context_, bitmap_.data()), 0);
    ASSERT_EQ(draws_.size(), 3u);
    // Grey levels stay at 8 bits although the display has 24. Entry 200 of the ramp starts at byte
    // 40 + 800 and holds 200.
    EXPECT_EQ(draws_[2].bits, 8);
    EXPECT_EQ(drawInfo_[40 + 4 * 200], 200);
}

TEST_F(Drawing, WithoutADeviceContextNothingIsDrawnButTheImageIsFinished) {
    Prepare(40, 24, 2, kColourTypeColour, 24);
    const std::vector<std::uint8_t> expected = AtOnce();
    // The context still holds the old handle, so the incremental path is taken; clearing window_
    // keeps TearDown from destroying the window a second time.
    DestroyWindow(window_);  // GetDC of a window that is gone gives no device context
    window_ = nullptr;
    ASSERT_EQ(RenderIncrementally(context_, bitmap_.data()), 0);
    EXPECT_TRUE(draws_.empty());
    EXPECT_EQ(bitmap_, expected);
}

TEST_F(Drawing, AColourLevelThatCannotBeMappedAbortsTheDecodeAGreyOneIsOnlySkipped) {
    // The drawing palette's working block, then the first level's index block, which fails.
    Prepare(40, 24, 2, kColourTypeColour, 8);
    // The argument is the number of allocations let through before the one that fails: 1 here, 0
    // below.
    standin::FailOneGlobalAlloc(1);
    EXPECT_EQ(RenderIncrementally(context_, bitmap_.data()), 1);
    EXPECT_TRUE(draws_.empty());

    // The first grey level's block of triples fails; the level is not drawn, the rest is.
    std::vector<std::uint8_t> fixed(fixedPalette.begin(), fixedPalette.end());
    Prepare(40, 24, 2, kColourTypeGrey, 8);
    context_.usePalette = 1;
    context_.palette = fixed.data();
    // This must come before the failure is armed, so that it cannot use the failure up.
    const std::vector<std::uint8_t> expected = AtOnce();
    standin::FailOneGlobalAlloc(0);
    EXPECT_EQ(RenderIncrementally(context_, bitmap_.data()), 0);
    EXPECT_EQ(draws_.size(), 1u);
    EXPECT_EQ(bitmap_, expected);
}

}  // namespace
