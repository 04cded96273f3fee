/*
 * Keeps one process-wide table of drawing objects and fills it with pens, brushes, palettes and
 * bitmaps. A creation function sets up a GdiObject and passes it to AddObject, which takes
 * ownership and hands back a handle; FindObject leads from that handle to the record again. Stock
 * objects share the table but are built on first request and flagged, so that the count of live
 * objects can leave them out. Palette creation also asks GdiCreationAllowed, which lets a chosen
 * creation be refused.
 */
#include <algorithm>
#include <map>
#include <memory>

#include "platform/standin/gdi_table.h"

namespace standin::detail {

namespace {

// `objects` owns the records; `stock` only maps a stock number to a handle in `objects`, so that a
// second request finds the first one's object.
struct ObjectTable {
    std::map<HGDIOBJ, std::unique_ptr<GdiObject>> objects;
    std::map<int, HGDIOBJ> stock;
    // Handles are plain numbers, not addresses: 0x40000, 0x40004, 0x40008 and so on. None is null,
    // and an erased object's handle is not given out again.
    std::uintptr_t nextHandle = 0x40000;
    // Creations that still succeed before the refused one; negative when none is to be refused.
    int creationsBeforeRefusal = -1;
};

ObjectTable& Objects() {
    static ObjectTable table;
    return table;
}

// The 20 colours that a palette display always shows.
constexpr PALETTEENTRY kStaticColours[] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

}  // namespace

HGDIOBJ AddObject(std::unique_ptr<GdiObject> object) {
    ObjectTable& table = Objects();
    const auto handle = reinterpret_cast<HGDIOBJ>(table.nextHandle);
    table.nextHandle += 4;
    table.objects.emplace(handle, std::move(object));
    return handle;
}

// The table keeps ownership. The pointer survives the adding of other objects, as each record has
// its own allocation, but not the erasing of this one.
GdiObject* FindObject(HGDIOBJ object) {
    auto& objects = Objects().objects;
    const auto found = objects.find(object);
    return found == objects.end() ? nullptr : found->second.get();
}

// An unknown handle is ignored. The `stock` map is not updated here, so this is for objects other
// than stock ones.
void EraseObject(HGDIOBJ object) {
    Objects().objects.erase(object);
}

HGDIOBJ StockObject(int which) {
    ObjectTable& table = Objects();
    if (const auto found = table.stock.find(which); found != table.stock.end())
        return found->second;
    auto object = std::make_unique<GdiObject>();
    object->stock = true;
    switch (which) {
        case WHITE_BRUSH:
        case BLACK_BRUSH:
        case NULL_BRUSH:
            object->kind = ObjectKind::Brush;
            // A null brush gets black as its colour too, but `hollow` is what decides that it
            // draws nothing.
            object->colour = which == WHITE_BRUSH ? RGB(255, 255, 255) : RGB(0, 0, 0);
            object->hollow = which == NULL_BRUSH;
            break;
        case WHITE_PEN:
        case BLACK_PEN:
        case NULL_PEN:
            object->kind = ObjectKind::Pen;
            object->colour = which == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
            object->hollow = which == NULL_PEN;
            break;
        case DEFAULT_PALETTE:
            object->kind = ObjectKind::Palette;
            object->entries.assign(std::begin(kStaticColours), std::end(kStaticColours));
            break;
        case kDefaultBitmap:
            object->kind = ObjectKind::Bitmap;
            object->bitsPerPixel = 1;
            object->surface.Resize(1, 1, 0);
            break;
        default:
            // Nothing has entered the table yet, so an unknown number leaves no trace and the new
            // object is freed on return.
            return nullptr;
    }
    const HGDIOBJ handle = AddObject(std::move(object));
    table.stock[which] = handle;
    return handle;
}

// Each call uses up one creation, so call it only when one is about to happen. Starting from 2, it
// answers true, true, false; the refusal itself takes the counter from 0 to -1, after which every
// creation is allowed again.
bool GdiCreationAllowed() {
    int& left = Objects().creationsBeforeRefusal;
    if (left < 0) return true;
    return left-- != 0;
}

std::size_t CountLiveObjects() {
    const auto& objects = Objects().objects;
    return static_cast<std::size_t>(std::count_if(
        objects.begin(), objects.end(), [](const auto& entry) { return !entry.second->stock; }));
}

}  // namespace standin::detail

using standin::detail::AddObject;
using standin::detail::GdiObject;
using standin::detail::ObjectKind;

namespace {

HPEN NewPen(COLORREF colour, int width, bool hollow) {
    auto pen = std::make_unique<GdiObject>();
    pen->kind = ObjectKind::Pen;
    pen->colour = colour;
    // A width of 0 or less becomes one pixel.
    pen->width = std::max(width, 1);
    pen->hollow = hollow;
    return reinterpret_cast<HPEN>(AddObject(std::move(pen)));
}

}  // namespace

HGDIOBJ WINAPI GetStockObject(int object) {
    return standin::detail::StockObject(object);
}

HPEN WINAPI CreatePen(int style, int width, COLORREF colour) {
    // The low four bits hold the line style, apart from flags such as PS_GEOMETRIC: 0x00010005
    // still counts as PS_NULL.
    return NewPen(colour, width, (static_cast<DWORD>(style) & 0xF) == PS_NULL);
}

HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD, const DWORD*) {
    if (brush == nullptr) return nullptr;
    const bool hollow = (style & 0xF) == PS_NULL || brush->lbStyle == BS_NULL;
    return NewPen(brush->lbColor, static_cast<int>(width), hollow);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
    auto brush = std::make_unique<GdiObject>();
    brush->kind = ObjectKind::Brush;
    brush->colour = colour;
    return reinterpret_cast<HBRUSH>(AddObject(std::move(brush)));
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette) {
    // GdiCreationAllowed comes last so that a call with bad arguments does not use up one of the
    // counted creations.
    if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0 ||
        !standin::detail::GdiCreationAllowed()) {
        return nullptr;
    }
    auto object = std::make_unique<GdiObject>();
    object->kind = ObjectKind::Palette;
    object->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return reinterpret_cast<HPALETTE>(AddObject(std::move(object)));
}

UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    const GdiObject* object = standin::detail::FindObject(reinterpret_cast<HGDIOBJ>(palette));
    if (object == nullptr || object->kind != ObjectKind::Palette) return 0;
    const UINT size = static_cast<UINT>(object->entries.size());
    // Without a buffer the answer is the palette's full size, whatever `start` and `count` are.
    if (entries == nullptr) return size;
    UINT copied = 0;
    // Stops at the palette's end or at `count`, whichever comes first: from 250 in a palette of
    // 256, a request for 10 copies 6.
    for (UINT i = start; i < size && copied < count; ++i) entries[copied++] = object->entries[i];
    return copied;
}

HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, void*, DWORD) {
    // Only uncompressed 32-bit bitmaps are made, as a surface stores one 32-bit value per pixel.
    // The height may be negative, which means that rows run top-down.
    if (info == nullptr || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biWidth <= 0 ||
        info->bmiHeader.biHeight == 0 || info->bmiHeader.biCompression != BI_RGB) {
        return nullptr;
    }
    auto bitmap = std::make_unique<GdiObject>();
    bitmap->kind = ObjectKind::Bitmap;
    const LONG height = info->bmiHeader.biHeight;
    bitmap->surface.Resize(info->bmiHeader.biWidth, height < 0 ? -height : height, 0);
    bitmap->surface.bottomUp = height > 0;
    // The caller draws straight into the surface's own pixels. Moving the unique_ptr into the
    // table leaves them where they are, so the pointer holds until the surface is resized or the
    // object erased.
    if (bits != nullptr) *bits = bitmap->surface.pixels.data();
    return reinterpret_cast<HBITMAP>(AddObject(std::move(bitmap)));
}

namespace standin {

std::size_t LiveGdiObjects() {
    return detail::CountLiveObjects();
}

void FailOneGdiCreation(int successes) {
    detail::Objects().creationsBeforeRefusal = successes;
}

}  // namespace standin
