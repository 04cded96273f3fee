/*
 * Simulates the device contexts of the window system: a handle is a made-up number that a single
 * table maps to a record of selected objects and drawing state. The calls look the record up with
 * FindDc and answer an unknown handle with their failure value. Drawing code goes one step further
 * and asks TargetSurface for the pixels behind the record, which belong to the screen, to a window
 * or to the selected bitmap. Contexts stay in the table until the call that matches their kind
 * removes them.
 */
#include <algorithm>
#include <map>
#include <memory>

#include "platform/standin/gdi_table.h"
#include "platform/standin/win_display.h"
#include "platform/standin/window_table.h"

namespace standin::detail {

namespace {

struct DcTable {
    std::map<HDC, std::unique_ptr<DeviceContext>> dcs;
    std::uintptr_t nextHandle = 0x80000;
    Surface screen;
};

// Built on the first call, so that it is ready even for code that runs while globals are being
// made.
DcTable& Dcs() {
    static DcTable table;
    return table;
}

// The new context starts with stock objects selected, so the first SelectObject of a pen or brush
// has a previous object to return. Null when the creation of drawing objects is being refused.
HDC AddDc(DcKind kind, HWND window) {
    if (!GdiCreationAllowed()) return nullptr;
    DcTable& table = Dcs();
    auto dc = std::make_unique<DeviceContext>();
    dc->kind = kind;
    dc->window = window;
    dc->pen = StockObject(BLACK_PEN);
    dc->brush = StockObject(WHITE_BRUSH);
    dc->palette = reinterpret_cast<HPALETTE>(StockObject(DEFAULT_PALETTE));
    if (kind == DcKind::Memory) dc->bitmap = StockObject(kDefaultBitmap);
    const auto handle = reinterpret_cast<HDC>(table.nextHandle);
    // Numbers are not handed out again, so a handle kept after its context has gone is not found,
    // rather than naming a newer context.
    table.nextHandle += 4;
    table.dcs.emplace(handle, std::move(dc));
    return handle;
}

bool SelectedAnywhere(HGDIOBJ object) {
    for (const auto& [handle, dc] : Dcs().dcs) {
        if (dc->pen == object || dc->brush == object || dc->bitmap == object ||
            reinterpret_cast<HGDIOBJ>(dc->palette) == object) {
            return true;
        }
    }
    return false;
}

}  // namespace

DeviceContext* FindDc(HDC dc) {
    auto& dcs = Dcs().dcs;
    const auto found = dcs.find(dc);
    return found == dcs.end() ? nullptr : found->second.get();
}

// Null when the window or the selected bitmap has no record, so callers must test the result
// before drawing.
Surface* TargetSurface(const DeviceContext& dc) {
    switch (dc.kind) {
        case DcKind::Screen: {
            Surface& screen = Dcs().screen;
            // The screen is sized on first use and belongs to the table, so its pixels outlast the
            // context that drew them.
            if (screen.width == 0) screen.Resize(kScreenWidth, kScreenHeight, 0);
            return &screen;
        }
        case DcKind::Window: {
            Window* window = FindWindowRecord(dc.window);
            return window == nullptr ? nullptr : &window->surface;
        }
        case DcKind::Memory:
            break;
    }
    GdiObject* bitmap = FindObject(dc.bitmap);
    return bitmap == nullptr ? nullptr : &bitmap->surface;
}

// A memory context takes its depth from the selected bitmap, or 1 without one; screen and window
// contexts follow the display's setting.
int DepthOf(const DeviceContext& dc) {
    if (dc.kind != DcKind::Memory) return DisplayBitsPerPixel();
    const GdiObject* bitmap = FindObject(dc.bitmap);
    return bitmap == nullptr ? 1 : bitmap->bitsPerPixel;
}

}  // namespace standin::detail

using standin::detail::DcKind;
using standin::detail::DeviceContext;
using standin::detail::FindDc;
using standin::detail::FindObject;
using standin::detail::GdiObject;
using standin::detail::ObjectKind;

HDC WINAPI GetDC(HWND window) {
    if (window == nullptr) {
        if (!standin::ScreenDcAvailable()) return nullptr;
        return standin::detail::AddDc(DcKind::Screen, nullptr);
    }
    if (standin::detail::FindWindowRecord(window) == nullptr) return nullptr;
    return standin::detail::AddDc(DcKind::Window, window);
}

int WINAPI ReleaseDC(HWND, HDC dc) {
    const DeviceContext* record = FindDc(dc);
    // ReleaseDC refuses memory contexts and DeleteDC refuses the others, so a context given to the
    // wrong call stays in the table and is still counted by LiveDeviceContexts.
    if (record == nullptr || record->kind == DcKind::Memory) return 0;
    standin::detail::Dcs().dcs.erase(dc);
    return 1;
}

HDC WINAPI CreateCompatibleDC(HDC dc) {
    if (dc != nullptr && FindDc(dc) == nullptr) return nullptr;
    // The given context is only checked to exist; the new one starts with the default bitmap,
    // whatever the depth of the other.
    return standin::detail::AddDc(DcKind::Memory, nullptr);
}

BOOL WINAPI DeleteDC(HDC dc) {
    const DeviceContext* record = FindDc(dc);
    if (record == nullptr || record->kind != DcKind::Memory) return FALSE;
    standin::detail::Dcs().dcs.erase(dc);
    return TRUE;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
    const DeviceContext* record = FindDc(dc);
    if (record == nullptr) return 0;
    const int depth = standin::detail::DepthOf(*record);
    switch (index) {
        case BITSPIXEL:
            return depth;
        case PLANES:
            return 1;
        case RASTERCAPS:
            return depth <= 8 ? RC_PALETTE : 0;
        case SIZEPALETTE:
            // An 8-bit display reports 1 << 8 = 256 colours; deeper ones have no palette and
            // report 0.
            return depth <= 8 ? 1 << depth : 0;
        case HORZRES:
            return standin::kScreenWidth;
        case VERTRES:
            return standin::kScreenHeight;
        default:
            return 0;
    }
}

// The kind of the object picks the slot it replaces. The caller needs the returned previous object
// to put it back later, because DeleteObject refuses one that is still selected.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    DeviceContext* record = FindDc(dc);
    const GdiObject* selected = FindObject(object);
    if (record == nullptr || selected == nullptr) return nullptr;
    HGDIOBJ* slot = nullptr;
    switch (selected->kind) {
        case ObjectKind::Pen:
            slot = &record->pen;
            break;
        case ObjectKind::Brush:
            slot = &record->brush;
            break;
        case ObjectKind::Bitmap:
            // Screen and window contexts draw on surfaces of their own, so only a memory context
            // has a use for a bitmap.
            if (record->kind != DcKind::Memory) return nullptr;
            slot = &record->bitmap;
            break;
        case ObjectKind::Palette:
            return nullptr;  // palettes are selected with SelectPalette
    }
    const HGDIOBJ previous = *slot;
    *slot = object;
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    const GdiObject* record = FindObject(object);
    // A drawing object may not be deleted while a device context holds it.
    if (record == nullptr || record->stock || standin::detail::SelectedAnywhere(object))
        return FALSE;
    standin::detail::EraseObject(object);
    return TRUE;
}

HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    DeviceContext* record = FindDc(dc);
    const GdiObject* selected = FindObject(reinterpret_cast<HGDIOBJ>(palette));
    if (record == nullptr || selected == nullptr || selected->kind != ObjectKind::Palette)
        return nullptr;
    const HPALETTE previous = record->palette;
    record->palette = palette;
    // Until RealizePalette is called, ShownColour goes by the default palette, even when the same
    // palette is selected again.
    record->paletteRealized = false;
    return previous;
}

UINT WINAPI RealizePalette(HDC dc) {
    DeviceContext* record = FindDc(dc);
    if (record == nullptr) return static_cast<UINT>(GDI_ERROR);
    record->paletteRealized = true;
    const GdiObject* palette = FindObject(reinterpret_cast<HGDIOBJ>(record->palette));
    return palette == nullptr ? 0 : static_cast<UINT>(palette->entries.size());
}

int WINAPI SetStretchBltMode(HDC dc, int mode) {
    DeviceContext* record = FindDc(dc);
    // The modes are consecutive numbers, so a range test is enough; 0 lies outside them and can
    // report failure.
    if (record == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    const int previous = record->stretchMode;
    record->stretchMode = mode;
    return previous;
}

int WINAPI GetStretchBltMode(HDC dc) {
    const DeviceContext* record = FindDc(dc);
    return record == nullptr ? 0 : record->stretchMode;
}

namespace standin {

void MarkPaintCycle(HDC dc) {
    // StretchDIBits hands this mark to the draw observer along with the window.
    if (detail::DeviceContext* record = detail::FindDc(dc)) record->paintCycle = true;
}

std::size_t LiveDeviceContexts() {
    return detail::Dcs().dcs.size();
}

HPALETTE SelectedPalette(HDC dc) {
    const detail::DeviceContext* record = detail::FindDc(dc);
    return record == nullptr ? nullptr : record->palette;
}

bool PaletteRealized(HDC dc) {
    const detail::DeviceContext* record = detail::FindDc(dc);
    return record != nullptr && record->paletteRealized;
}

}  // namespace standin
