// Logical palettes made from a bitmap's colour table: the one realized in the window while
// levels are drawn during decoding, and the palette object an 8-bit image keeps for painting.
#pragma once

#include <cstdint>

#include "classlib/gdi_classes.h"
#include "codec/decoder_context.h"

// Creates a palette from the 256 colour entries after the 40-byte header of `bitmapInfo`,
// stores it as the context's drawPalette and, once created, selects it into the device context
// in the foreground (keeping the replaced one in previousPalette) and realizes it.
void RealizeDrawPalette(HDC dc, const std::uint8_t* bitmapInfo, DecoderContext& context);

// Selects previousPalette back and deletes drawPalette, where they are set.
void ReleaseDrawPalette(HDC dc, DecoderContext& context);

// A new palette object for the colour table of an 8-bit packed bitmap; null when the bitmap is
// null or the palette cannot be made.
CPalette* CreateImagePalette(const std::uint8_t* bitmapInfo);
