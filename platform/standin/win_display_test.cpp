/*
 * Checks that the display's depth and the availability of its device context follow their
 * settings, as seen through GetDC and GetDeviceCaps.
 */
#include <gtest/gtest.h>

#include "platform/win_api.h"

namespace {

int ScreenDepth() {
    HDC screen = GetDC(nullptr);
    const int depth = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return depth;
}

TEST(StandinDisplay, DepthIsTwentyFourUnlessSet) {
    EXPECT_EQ(ScreenDepth(), 24);
    standin::SetDisplayBitsPerPixel(8);
    EXPECT_EQ(ScreenDepth(), 8);
    // The depth is shared by the whole process, so it is put back for later tests.
    standin::SetDisplayBitsPerPixel(24);
}

TEST(StandinDisplay, ScreenDcCanBeWithheld) {
    standin::SetScreenDcAvailable(false);
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 0);
    standin::SetScreenDcAvailable(true);
    HDC screen = GetDC(nullptr);
    EXPECT_NE(screen, nullptr);
    ReleaseDC(nullptr, screen);
}

}  // namespace
