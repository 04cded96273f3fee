// Logical palettes made from a bitmap's colour table: the one realized in the window while
// levels are drawn during decoding, and the palette object an 8-bit image keeps for painting
// (CreateImagePalette, host/window_side.h).
#pragma once

#include <cstdint>

#include "host/window_side.h"

namespace kvr {

// The palette realized while levels are drawn, and the one it replaced.
struct DrawPalettes {
    HPALETTE previous = nullptr;
    HPALETTE drawn = nullptr;
};

// Creates a palette from the 256 colour entries after the 40-byte header of `bitmapInfo`,
// keeps it and, once created, selects it into the device context in the foreground (keeping
// the replaced one) and realizes it.
void RealizeDrawPalette(HDC dc, const std::uint8_t* bitmapInfo, DrawPalettes& palettes);

// Selects the replaced palette back and deletes the drawn one, where they are set.
void ReleaseDrawPalette(HDC dc, DrawPalettes& palettes);

}  // namespace kvr
