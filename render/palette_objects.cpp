/*
 * Turns a bitmap's colour table into GDI palettes by way of a temporary logical palette, which is
 * freed before either creating function returns. RealizeDrawPalette and ReleaseDrawPalette form a
 * pair that shares its handles through the decoder context, while CreateImagePalette hands its
 * object to the caller.
 */
#include "render/palette_objects.h"

#include <new>

#include "codec/global_memory.h"
#include "render/packed_bitmap.h"
#include "render/palette_tables.h"

namespace {

constexpr WORD kPaletteVersion = 0x300;

// A logical palette of the 256 colour entries (blue, green, red, 0) that follow the header,
// in a block of its own; null when the block cannot be had.
LOGPALETTE* NewLogicalPalette(const std::uint8_t* bitmapInfo) {
    // LOGPALETTE already contains one entry, so room for 255 more is added.
    const std::size_t bytes = sizeof(LOGPALETTE) + (kPaletteEntries - 1) * sizeof(PALETTEENTRY);
    auto* palette = static_cast<LOGPALETTE*>(AllocZeroed(bytes));
    if (palette == nullptr) return nullptr;
    palette->palVersion = kPaletteVersion;
    palette->palNumEntries = kPaletteEntries;
    const std::uint8_t* entry = bitmapInfo + kInfoHeaderBytes;
    for (int i = 0; i < kPaletteEntries; ++i, entry += 4) {
        // PALETTEENTRY starts with red, so table bytes 10, 20, 30 become red 30, green 20, blue
        // 10.
        palette->palPalEntry[i] = {entry[2], entry[1], entry[0], 0};
    }
    return palette;
}

}  // namespace

void RealizeDrawPalette(HDC dc, const std::uint8_t* bitmapInfo, DecoderContext& context) {
    LOGPALETTE* logical = NewLogicalPalette(bitmapInfo);
    if (logical == nullptr) return;
    context.drawPalette = CreatePalette(logical);
    // CreatePalette copies the entries, so the block can go whether or not it succeeded.
    FreeBlock(logical);
    if (context.drawPalette == nullptr) return;
    context.previousPalette = SelectPalette(dc, context.drawPalette, FALSE);
    RealizePalette(dc);
}

void ReleaseDrawPalette(HDC dc, DecoderContext& context) {
    // A palette must not be deleted while selected into a device context, so the earlier one goes
    // back first.
    if (context.previousPalette != nullptr) SelectPalette(dc, context.previousPalette, FALSE);
    if (context.drawPalette != nullptr) DeleteObject(context.drawPalette);
    // With both handles cleared, a repeated call does nothing.
    context.previousPalette = nullptr;
    context.drawPalette = nullptr;
}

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
