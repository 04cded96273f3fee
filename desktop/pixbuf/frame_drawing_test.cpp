#include "desktop/pixbuf/frame_drawing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kvr::desktop {
namespace {

// A 4 x 4 frame of 8-bit pixels over a grey ramp, stored bottom-up as the library hands them
// over: the pixel of top-down row r, column c is 16 r + c.
struct GreyFrame {
    std::vector<std::uint8_t> info = std::vector<std::uint8_t>(40 + 256 * 4);
    std::array<std::uint8_t, 16> bits{};
    kvr_frame frame{};

    GreyFrame() {
        for (int i = 0; i < 256; ++i) {
            for (int k = 0; k < 3; ++k) info[40 + 4 * i + k] = static_cast<std::uint8_t>(i);
        }
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                bits[(3 - r) * 4 + c] = static_cast<std::uint8_t>(16 * r + c);
        }
        frame = {0, 1, 4, 4, 8, 4, info.data(), bits.data()};
    }
};

TEST(DrawFrame, ThePictureWithoutItsPaddingEnlarged) {
    const GreyFrame grey;
    // The picture is the frame's last 3 rows top-down and its first 3 columns, each pixel
    // shown as 2 x 2.
    std::vector<std::uint8_t> out(6 * 6 * 3 + 5);
    ASSERT_EQ(DrawFrame(grey.frame, {3, 3}, out.data(), {6, 6}, 6 * 3 + 1), KVR_OK);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const int expected = 16 * (y / 2 + 1) + x / 2;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(out[y * 19 + x * 3 + k], expected) << "x " << x << ", y " << y;
        }
    }
}

TEST(DrawFrame, AnExactCopyAtItsOwnSize) {
    const GreyFrame grey;
    std::vector<std::uint8_t> out(2 * 3 * 3);
    ASSERT_EQ(DrawFrame(grey.frame, {2, 3}, out.data(), {2, 3}, 2 * 3), KVR_OK);
    const std::vector<std::uint8_t> expected = {16, 16, 16, 17, 17, 17, 32, 32, 32,
                                                33, 33, 33, 48, 48, 48, 49, 49, 49};
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace kvr::desktop
