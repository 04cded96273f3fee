// The colour depth of the display decoded for, which decides whether pictures are shown
// through a palette.
#pragma once

namespace kvr {

// Displays with fewer bits per pixel than this are palette displays: they show 8-bit images.
inline constexpr int kTrueColourBits = 12;

constexpr bool IsPaletteDisplay(int bitsPerPixel) {
    return bitsPerPixel < kTrueColourBits;
}

// Above this depth the fixed palette and dithering have nothing to do. A display of exactly
// 12 bits is no palette display, yet grey pictures are still mapped onto the fixed palette
// there when one is asked for.
constexpr bool IgnoresColourMap(int bitsPerPixel) {
    return bitsPerPixel > kTrueColourBits;
}

}  // namespace kvr
