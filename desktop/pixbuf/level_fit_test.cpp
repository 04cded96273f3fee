#include "desktop/pixbuf/level_fit.h"

#include <gtest/gtest.h>

namespace kvr::desktop {
namespace {

TEST(ReducedSize, RoundsUpSoThatNoPixelIsLost) {
    EXPECT_EQ(ReducedSize({640, 400}, 0), (PictureSize{640, 400}));
    EXPECT_EQ(ReducedSize({640, 400}, 2), (PictureSize{160, 100}));
    EXPECT_EQ(ReducedSize({641, 401}, 1), (PictureSize{321, 201}));
    EXPECT_EQ(ReducedSize({640, 400}, 7), (PictureSize{5, 4}));
}

TEST(HalvingsFor, TheSmallestLevelAtLeastAsLargeAsWanted) {
    struct Case {
        PictureSize wanted;
        int halvings;
    };
    const Case cases[] = {
        {{640, 400}, 0},   // full size
        {{1280, 800}, 0},  // larger than the picture
        {{160, 100}, 2},   // a level exactly
        {{128, 80}, 2},    // between two levels: the larger one
        {{161, 100}, 1},   // one way too small at 2 halvings
        {{1, 1}, 7},       // no more halvings than levels
        {{128, 128}, 1},   // the aspect of the picture is not the one asked for
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HalvingsFor({640, 400}, 7, c.wanted), c.halvings)
            << c.wanted.width << " x " << c.wanted.height;
    }
}

}  // namespace
}  // namespace kvr::desktop
