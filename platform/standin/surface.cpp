/*
 * Resizes pixel surfaces, keeping what fits from the top-left corner and filling the rest.
 */
#include "platform/standin/surface.h"

#include <algorithm>

#include "platform/standin/win_display.h"

namespace standin::detail {

void Surface::Resize(int newWidth, int newHeight, std::uint32_t fill) {
    newWidth = std::max(newWidth, 0);
    newHeight = std::max(newHeight, 0);
    std::vector<std::uint32_t> resized(static_cast<std::size_t>(newWidth) * newHeight, fill);
    for (int y = 0; y < std::min(height, newHeight); ++y) {
        for (int x = 0; x < std::min(width, newWidth); ++x) {
            // Bottom-up rows count from the new height: growing from 2 to 3 rows moves the top row
            // to index 2. At still needs the old size, so the fields change after the loop.
            const int row = bottomUp ? newHeight - 1 - y : y;
            resized[static_cast<std::size_t>(row) * static_cast<std::size_t>(newWidth) +
                    static_cast<std::size_t>(x)] = At(x, y);
        }
    }
    width = newWidth;
    height = newHeight;
    pixels.swap(resized);
}

void Surface::ResizeToShow(int windowWidth, int windowHeight) {
    Resize(std::min(windowWidth, kScreenWidth), std::min(windowHeight, kScreenHeight));
}

}  // namespace standin::detail
