/*
 * Halves picture sizes, rounding up, and steps down one level at a time until the next would be
 * too small either way.
 */
#include "desktop/pixbuf/level_fit.h"

namespace kvr::desktop {

namespace {

std::uint32_t Halved(std::uint32_t length, int halvings) {
    const std::uint64_t unit = std::uint64_t{1} << halvings;
    // Adding unit - 1 rounds up: 401 halved once is 402 >> 1 = 201.
    return static_cast<std::uint32_t>((length + unit - 1) >> halvings);
}

}  // namespace

PictureSize ReducedSize(PictureSize full, int halvings) {
    return {Halved(full.width, halvings), Halved(full.height, halvings)};
}

int HalvingsFor(PictureSize full, int levels, PictureSize wanted) {
    int halvings = 0;
    while (halvings < levels) {
        const PictureSize next = ReducedSize(full, halvings + 1);
        if (next.width < wanted.width || next.height < wanted.height) break;
        ++halvings;
    }
    return halvings;
}

}  // namespace kvr::desktop
