#include "window/painting.h"

#include "codec/little_endian.h"
#include "render/packed_bitmap.h"

namespace kvr {

namespace {

constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kColoursUsedEnd = kInfoColoursUsed + 4;

// The palette the last paint replaced in its device context.
CPalette* replacedPalette = nullptr;

bool IsCoreHeader(const std::uint8_t* bitmap) {
    return LoadLE32(bitmap) == kCoreHeaderBytes;
}

std::size_t ColourTableBytes(const std::uint8_t* bitmap) {
    const std::uint32_t headerBytes = LoadLE32(bitmap);
    const unsigned bits = IsCoreHeader(bitmap) ? LoadLE16(bitmap + 10) : BitmapBitCount(bitmap);
    const std::size_t defaultEntries = bits >= 24 ? 0 : std::size_t{1} << bits;
    if (IsCoreHeader(bitmap)) return 3 * defaultEntries;
    const std::uint32_t used =
        headerBytes >= kColoursUsedEnd ? LoadLE32(bitmap + kInfoColoursUsed) : 0;
    return 4 * (used != 0 ? used : defaultEntries);
}

}  // namespace

const std::uint8_t* PixelBitsOf(const std::uint8_t* bitmap) {
    return bitmap + LoadLE32(bitmap) + ColourTableBytes(bitmap);
}

// A core header holds its width and height in 16 bits each.
std::int32_t PaintedWidth(const std::uint8_t* bitmap) {
    return IsCoreHeader(bitmap) ? LoadLE16(bitmap + 4) : BitmapWidth(bitmap);
}

std::int32_t PaintedHeight(const std::uint8_t* bitmap) {
    return IsCoreHeader(bitmap) ? LoadLE16(bitmap + 6) : BitmapHeight(bitmap);
}

void SelectPaintPalette(CDC& dc, CPalette* palette) {
    replacedPalette = dc.SelectPalette(palette, FALSE);
    dc.RealizePalette();
}

void RestorePaintPalette(CDC& dc) {
    if (replacedPalette == nullptr) return;
    dc.SelectPalette(replacedPalette, TRUE);
    // Once back in its device context it is no longer ours to remember: the object may go.
    replacedPalette = nullptr;
}

void StretchBitmap(CDC& dc, const std::uint8_t* bitmap, int width, int height) {
    dc.SetStretchBltMode(COLORONCOLOR);
    dc.StretchDIBits(0, 0, width, height, 0, 0, PaintedWidth(bitmap), PaintedHeight(bitmap),
                     PixelBitsOf(bitmap), reinterpret_cast<const BITMAPINFO*>(bitmap),
                     DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace kvr
