// Where the subbands of a channel lie in its plane.
//
// With L levels the plane holds the coarsest approximation (the low-pass band, index 3L) in its
// top-left corner; around it, each level n from 0 (coarsest) to L-1 (finest) adds three detail
// bands of w x h samples, w and h being the plane's size divided by 2^(L-n): upper right,
// lower left and lower right of the w x h square before it. Band indices count from the finest
// level: level n's lower-left band is 3(L-n-1), its upper-right 3(L-n)-2, its lower-right
// 3(L-n)-1.
#pragma once

#include <cstdint>

namespace kvr {

enum class DetailBand { UpperRight, LowerLeft, LowerRight };

// The order in which the bands of one level are coded.
inline constexpr DetailBand kDetailBandOrder[] = {DetailBand::UpperRight, DetailBand::LowerLeft,
                                                  DetailBand::LowerRight};

struct BandRect {
    std::uint32_t top;
    std::uint32_t left;
    std::uint32_t rows;
    std::uint32_t columns;
    int index;
};

constexpr BandRect LowPassBandRect(int levels, std::uint32_t paddedWidth,
                                   std::uint32_t paddedHeight) {
    return {0, 0, paddedHeight >> levels, paddedWidth >> levels, 3 * levels};
}

constexpr BandRect DetailBandRect(int levels, std::uint32_t paddedWidth, std::uint32_t paddedHeight,
                                  int level, DetailBand band) {
    const std::uint32_t w = paddedWidth >> (levels - level);
    const std::uint32_t h = paddedHeight >> (levels - level);
    switch (band) {
        case DetailBand::UpperRight:
            return {0, w, h, w, 3 * (levels - level) - 2};
        case DetailBand::LowerLeft:
            return {h, 0, h, w, 3 * (levels - level - 1)};
        case DetailBand::LowerRight:
            break;
    }
    return {h, w, h, w, 3 * (levels - level) - 1};
}

// The row of the finest coded level's lower-left band (of `rows`) where the files written before
// restart their luminance. A second thread then started on the restart segment only once the
// coarser levels were decoded, and the first thread's share (the upper-right band and the rows
// above) ended before the second's lower-right band began: the pixels of each strip, which wait
// for both, followed the second thread's rows as they came. An eighth of the way down made the
// most of that in photos. Our encoder now restarts at the finest level's first position, as a
// second thread decodes the segment's symbols before it knows where they go; a decoder looks
// here next, so that the files written before keep their second thread.
constexpr std::uint32_t RestartRow(std::uint32_t rows) {
    return rows / 8;
}

}  // namespace kvr
