/*
 * Turns a bitmap's colour table into a Windows palette, either as a raw handle for drawing levels
 * or as a CPalette object for later painting. Both ways build the same temporary logical palette,
 * create the real one from it and free the block. RealizeDrawPalette fills a DrawPalettes that
 * ReleaseDrawPalette must later get with the same device context.
 */
#include "window/palette_objects.h"

#include <new>

#include "classlib/gdi_classes.h"
#include "platform/memory_blocks.h"
#include "render/packed_bitmap.h"
#include "render/palette_tables.h"

namespace kvr {

namespace {

constexpr WORD kPaletteVersion = 0x300;

// A logical palette of the 256 colour entries (blue, green, red, 0) that follow the header,
// in a block of its own; null when the block cannot be had.
LOGPALETTE* NewLogicalPalette(const std::uint8_t* bitmapInfo) {
    // LOGPALETTE already contains one entry, so 255 more are added: 8 + 255 * 4 = 1028 bytes.
    const std::size_t bytes = sizeof(LOGPALETTE) + (kPaletteEntries - 1) * sizeof(PALETTEENTRY);
    auto* palette = static_cast<LOGPALETTE*>(AllocZeroed(bytes));
    if (palette == nullptr) return nullptr;
    palette->palVersion = kPaletteVersion;
    palette->palNumEntries = kPaletteEntries;
    const std::uint8_t* entry = bitmapInfo + kInfoHeaderBytes;
    for (int i = 0; i < kPaletteEntries; ++i, entry += 4) {
        // The table stores blue first and PALETTEENTRY red first: bytes 10, 20, 30, 0 become red
        // 30, green 20, blue 10.
        palette->palPalEntry[i] = {entry[2], entry[1], entry[0], 0};
    }
    return palette;
}

}  // namespace

void RealizeDrawPalette(HDC dc, const std::uint8_t* bitmapInfo, DrawPalettes& palettes) {
    LOGPALETTE* logical = NewLogicalPalette(bitmapInfo);
    if (logical == nullptr) return;
    palettes.drawn = CreatePalette(logical);
    // CreatePalette copies the entries, so the block can go whether or not it succeeded.
    FreeBlock(logical);
    if (palettes.drawn == nullptr) return;
    palettes.previous = SelectPalette(dc, palettes.drawn, FALSE);
    RealizePalette(dc);
}

void ReleaseDrawPalette(HDC dc, DrawPalettes& palettes) {
    // A palette still selected into a device context must not be deleted, so the old one goes back
    // first.
    if (palettes.previous != nullptr) SelectPalette(dc, palettes.previous, FALSE);
    if (palettes.drawn != nullptr) DeleteObject(palettes.drawn);
    palettes = {};
}

// Gives null if any step fails; otherwise the new object passes to the caller.
CPalette* CreateImagePalette(const std::uint8_t* bitmapInfo) {
    if (bitmapInfo == nullptr) return nullptr;
    LOGPALETTE* logical = NewLogicalPalette(bitmapInfo);
    if (logical == nullptr) return nullptr;
    auto* palette = new (std::nothrow) CPalette();
    if (palette != nullptr && !palette->CreatePalette(logical)) {
        delete palette;
        palette = nullptr;
    }
    FreeBlock(logical);
    return palette;
}

}  // namespace kvr
