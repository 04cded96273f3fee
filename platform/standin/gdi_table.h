// The stand-in's records of device contexts and drawing objects. Internal to the stand-in
// platform.
#pragma once

#include <memory>
#include <vector>

#include "platform/standin/surface.h"
#include "platform/standin/win_gdi.h"

namespace standin::detail {

enum class ObjectKind { Pen, Brush, Palette, Bitmap };

// The one-pixel monochrome bitmap that every memory device context starts with.
inline constexpr int kDefaultBitmap = 1000;

struct GdiObject {
    ObjectKind kind;
    bool stock = false;
    COLORREF colour = 0;                // pens and brushes
    bool hollow = false;                // a null pen or brush draws nothing
    int width = 1;                      // pens
    std::vector<PALETTEENTRY> entries;  // palettes
    Surface surface;                    // bitmaps
    int bitsPerPixel = 32;              // bitmaps
};

enum class DcKind { Screen, Window, Memory };

struct DeviceContext {
    DcKind kind;
    HWND window = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ bitmap = nullptr;
    HPALETTE palette = nullptr;
    bool paletteRealized = false;
    int stretchMode = BLACKONWHITE;
    bool paintCycle = false;  // obtained by BeginPaint
};

HGDIOBJ AddObject(std::unique_ptr<GdiObject> object);
GdiObject* FindObject(HGDIOBJ object);
void EraseObject(HGDIOBJ object);
HGDIOBJ StockObject(int which);
std::size_t CountLiveObjects();
// False for the one creation of a palette or device context that a test asked to refuse.
bool GdiCreationAllowed();
DeviceContext* FindDc(HDC dc);

// The surface a device context draws into, or null when it has none.
Surface* TargetSurface(const DeviceContext& dc);

// The bits per pixel a device context shows colours at.
int DepthOf(const DeviceContext& dc);

// A colour as the device context shows it.
std::uint32_t ShownColour(const DeviceContext& dc, std::uint32_t pixel);

}  // namespace standin::detail
