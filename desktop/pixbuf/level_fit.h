// Where a decode for a picture of a wanted size can stop: each level of the reconstruction
// holds the picture halved once more, so a small picture needs only the first few levels.
#pragma once

#include <cstdint>

namespace kvr::desktop {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const PictureSize&) const = default;
};

// The picture `halvings` levels below full size (a level's frame covers the padded planes, of
// which the picture is this part).
PictureSize ReducedSize(PictureSize full, int halvings);

// The most halvings, 0 to `levels`, after which the picture is still at least as large as
// `wanted` both ways: the smallest level that a viewer can scale down without losing detail.
int HalvingsFor(PictureSize full, int levels, PictureSize wanted);

}  // namespace kvr::desktop
