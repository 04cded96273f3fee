// Painting a finished packed bitmap over a whole window, with the current palette on palette
// displays.
#pragma once

#include <cstdint>

#include "classlib/gdi_classes.h"

namespace kvr {

// The pixel rows of a packed bitmap, found from its header alone: after a 12-byte core header
// a table of 2^bits three-byte entries; after any other header as many four-byte entries as its
// colours-used member says (when the header reaches it and it is not 0), else 2^bits; no table
// for 24 bits per pixel.
const std::uint8_t* PixelBitsOf(const std::uint8_t* bitmap);

// Width and height of a packed bitmap, from either kind of header.
std::int32_t PaintedWidth(const std::uint8_t* bitmap);
std::int32_t PaintedHeight(const std::uint8_t* bitmap);

// Selects the palette into the paint device context in the foreground and realizes it,
// remembering (module-wide, from one paint to the next) the palette it replaced.
void SelectPaintPalette(CDC& dc, CPalette* palette);

// Selects the remembered palette back, in the background, if there is one.
void RestorePaintPalette(CDC& dc);

// Stretches the whole bitmap over (0, 0, width, height) with COLORONCOLOR.
void StretchBitmap(CDC& dc, const std::uint8_t* bitmap, int width, int height);

}  // namespace kvr
