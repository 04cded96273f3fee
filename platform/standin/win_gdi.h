// Device contexts and drawing: the screen's, windows' and memory device contexts, each drawing
// into a pixel surface; pens, brushes, palettes and bitmaps; StretchDIBits, BitBlt, Rectangle.
//
// A window's device context shows colours as the stand-in display would: exactly at 24 and
// 32 bits per pixel, cut to 5-6-5 or 5-5-5 bits at 16 and 15, and on palette displays (8 bits
// or fewer) as the nearest colour of the palette realized in that device context, or of the
// default palette when none is. Memory device contexts keep their bitmap's exact colours.
#pragma once

#include <functional>

#include "platform/standin/win_types.h"

inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int RASTERCAPS = 38;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int RC_PALETTE = 0x0100;

inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;

inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD BI_RGB = 0;
inline constexpr int GDI_ERROR = -1;

inline constexpr DWORD PS_SOLID = 0x00000000;
inline constexpr DWORD PS_NULL = 0x00000005;
inline constexpr DWORD PS_COSMETIC = 0x00000000;
inline constexpr DWORD PS_GEOMETRIC = 0x00010000;
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int DEFAULT_PALETTE = 15;

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    std::uintptr_t lbHatch;
};

HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
HDC WINAPI CreateCompatibleDC(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);
int WINAPI GetDeviceCaps(HDC dc, int index);

HGDIOBJ WINAPI GetStockObject(int object);
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
HPEN WINAPI CreatePen(int style, int width, COLORREF colour);
HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount,
                         const DWORD* styles);
HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                void* section, DWORD offset);

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette);
HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT WINAPI RealizePalette(HDC dc);
UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

int WINAPI SetStretchBltMode(HDC dc, int mode);
int WINAPI GetStretchBltMode(HDC dc);
int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                         int ySrc, int srcWidth, int srcHeight, const void* bits,
                         const BITMAPINFO* info, UINT usage, DWORD rop);
BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                   DWORD rop);
BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom);
// What GetPixel and SetPixel answer for a point outside what the device context holds.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF WINAPI GetPixel(HDC dc, int x, int y);
COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour);
// Completes drawing still queued; the stand-in draws at once.
BOOL WINAPI GdiFlush();

namespace standin {

// Pens, brushes, palettes and bitmaps created and not yet deleted (stock objects aside).
std::size_t LiveGdiObjects();

// Device contexts obtained and not yet released or deleted.
std::size_t LiveDeviceContexts();

// Refuses only the palette or device context whose creation comes after the next `successes`
// ones (CreatePalette, GetDC, BeginPaint, CreateCompatibleDC), so that tests can make each
// creation fail in turn; a negative count refuses none (the default).
void FailOneGdiCreation(int successes);

// The palette selected into a device context, and whether it has been realized there.
HPALETTE SelectedPalette(HDC dc);
bool PaletteRealized(HDC dc);

// Called after every StretchDIBits into a window's device context, with the window and whether
// the device context is that of a paint cycle (BeginPaint); an empty function removes it.
void SetWindowDrawObserver(std::function<void(HWND, bool)> observer);

// Marks a device context as the one of a paint cycle (BeginPaint does).
void MarkPaintCycle(HDC dc);

}  // namespace standin
