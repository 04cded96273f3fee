// Pixel surfaces behind windows, the screen and memory bitmaps, and how a display of a given
// depth shows a colour. Internal to the stand-in platform.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/standin/win_types.h"

namespace standin::detail {

// Pixels as 0x00RRGGBB, which in memory is the blue, green, red, unused byte order of a 32-bit
// bitmap. Rows are kept top-down unless the surface is a bottom-up bitmap's.
struct Surface {
    int width = 0;
    int height = 0;
    bool bottomUp = false;
    std::vector<std::uint32_t> pixels;

    void Resize(int newWidth, int newHeight, std::uint32_t fill = 0xFFFFFF);
    // For a window: it keeps no more of its pixels than the screen can show at once, from its
    // top-left corner; what lies beyond is never seen, so it is neither kept nor drawn.
    void ResizeToShow(int windowWidth, int windowHeight);
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::uint32_t& At(int x, int y) { return pixels[Index(x, y)]; }
    std::uint32_t At(int x, int y) const { return pixels[Index(x, y)]; }

  private:
    std::size_t Index(int x, int y) const {
        const int row = bottomUp ? height - 1 - y : y;
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }
};

constexpr std::uint32_t PixelOf(COLORREF colour) {
    return static_cast<std::uint32_t>(GetRValue(colour)) << 16 |
           static_cast<std::uint32_t>(GetGValue(colour)) << 8 | GetBValue(colour);
}
constexpr std::uint32_t PixelOf(int red, int green, int blue) {
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 |
           static_cast<std::uint32_t>(blue);
}

}  // namespace standin::detail
