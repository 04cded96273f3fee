/*
 * Implements the drawing calls on surfaces of pixels in memory. A call finds its context and
 * target surface, limits its work to what lies inside the surface, and stores colours as the
 * context's display depth would show them. StretchDIBits reads its source through DibReader, maps
 * each destination position back to a span of source pixels and combines that span by the stretch
 * mode. BitBlt and Rectangle share the same colour mapping, and GetPixel reads back what was
 * stored, not what was asked for.
 */
#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "platform/standin/gdi_table.h"

namespace standin::detail {

namespace {

// Surface pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
int Red(std::uint32_t pixel) {
    return static_cast<int>(pixel >> 16 & 0xFF);
}
int Green(std::uint32_t pixel) {
    return static_cast<int>(pixel >> 8 & 0xFF);
}
int Blue(std::uint32_t pixel) {
    return static_cast<int>(pixel & 0xFF);
}

// A component kept to its top `bits` bits, widened again as the display reads it back.
int Widen(int kept, int bits) {
    // The kept bits are repeated into the empty low ones, so that full intensity stays full: with
    // 5 bits, 31 gives 248 | 7 = 255, and 22 gives 176 | 5 = 181.
    int value = kept << (8 - bits);
    for (int shift = bits; shift < 8; shift += bits) value |= kept << (8 - bits) >> shift;
    return value & 0xFF;
}

// At 5, 6 and 5 bits a green of 200 is kept as 200 >> 2 = 50 and widened to 200 | 3 = 203.
std::uint32_t CutToBits(std::uint32_t pixel, int redBits, int greenBits, int blueBits) {
    return PixelOf(Widen(Red(pixel) >> (8 - redBits), redBits),
                   Widen(Green(pixel) >> (8 - greenBits), greenBits),
                   Widen(Blue(pixel) >> (8 - blueBits), blueBits));
}

// Compares by the sum of squared differences. On a tie the earlier entry wins, and an empty
// palette gives 0, black.
std::uint32_t NearestEntry(const std::vector<PALETTEENTRY>& entries, std::uint32_t pixel) {
    // A negative value marks that no entry has been measured yet, so the first one is taken
    // whatever its distance.
    long best = -1;
    std::uint32_t chosen = 0;
    for (const PALETTEENTRY& entry : entries) {
        const long dr = entry.peRed - Red(pixel);
        const long dg = entry.peGreen - Green(pixel);
        const long db = entry.peBlue - Blue(pixel);
        const long distance = dr * dr + dg * dg + db * db;
        if (best < 0 || distance < best) {
            best = distance;
            chosen = PixelOf(entry.peRed, entry.peGreen, entry.peBlue);
        }
    }
    return chosen;
}

}  // namespace

std::uint32_t ShownColour(const DeviceContext& dc, std::uint32_t pixel) {
    const int depth = DepthOf(dc);
    if (depth >= 24) return pixel;
    if (depth == 16) return CutToBits(pixel, 5, 6, 5);
    if (depth == 15) return CutToBits(pixel, 5, 5, 5);
    if (depth > 8) return CutToBits(pixel, 4, 4, 4);
    // A palette display shows the nearest colour of the realized palette, or of the default one.
    const HGDIOBJ palette =
        dc.paletteRealized ? reinterpret_cast<HGDIOBJ>(dc.palette) : StockObject(DEFAULT_PALETTE);
    const GdiObject* object = FindObject(palette);
    // Depths of 8 bits and less end here, those of memory bitmaps included; without a palette on
    // record the pixel passes unchanged.
    return object == nullptr ? pixel : NearestEntry(object->entries, pixel);
}

}  // namespace standin::detail

using standin::detail::DeviceContext;
using standin::detail::FindDc;
using standin::detail::GdiObject;
using standin::detail::PixelOf;
using standin::detail::ShownColour;
using standin::detail::Surface;

namespace {

// Empty until SetWindowDrawObserver stores a function, so it must be tested before it is called.
std::function<void(HWND, bool)>& DrawObserver() {
    static std::function<void(HWND, bool)> observer;
    return observer;
}

// Caches the shown colours of one drawing call: palette displays search their palette.
class ColourMapper {
  public:
    // Make one for each drawing call: it refers to the context without owning it, and its cached
    // colours hold only while the palette and depth stay the same.
    explicit ColourMapper(const DeviceContext& dc) : dc_(dc) {}
    std::uint32_t operator()(std::uint32_t pixel) {
        const auto found = cache_.find(pixel);
        if (found != cache_.end()) return found->second;
        return cache_[pixel] = ShownColour(dc_, pixel);
    }

  private:
    const DeviceContext& dc_;
    std::unordered_map<std::uint32_t, std::uint32_t> cache_;
};

// The pixels of a packed 8- or 24-bit device-independent bitmap, by row from the top.
class DibReader {
  public:
    // The colour table follows the header at biSize, and a colour count of 0 means 256. Rows are
    // padded to whole groups of 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4
    // gives 16 bytes.
    DibReader(const BITMAPINFO& info, const void* bits)
        : header_(info.bmiHeader),
          colours_(reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(&info) +
                                                    info.bmiHeader.biSize)),
          colourCount_(info.bmiHeader.biClrUsed != 0 ? info.bmiHeader.biClrUsed : 256u),
          bits_(static_cast<const BYTE*>(bits)),
          width_(info.bmiHeader.biWidth),
          height_(std::abs(info.bmiHeader.biHeight)),
          rowBytes_(static_cast<std::size_t>((width_ * header_.biBitCount + 31) / 32 * 4)) {}

    // To be tested before a reader is made, since the constructor takes the header as it is. A
    // negative height is accepted and means that the top row is stored first.
    static bool Supported(const BITMAPINFOHEADER& header) {
        return header.biSize >= sizeof(BITMAPINFOHEADER) && header.biPlanes == 1 &&
               (header.biBitCount == 8 || header.biBitCount == 24) &&
               header.biCompression == BI_RGB && header.biWidth > 0 && header.biHeight != 0;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    bool bottomUp() const { return header_.biHeight > 0; }

    std::uint32_t Pixel(int x, int row) const {
        const int stored = bottomUp() ? height_ - 1 - row : row;
        const BYTE* line = bits_ + static_cast<std::size_t>(stored) * rowBytes_;
        // Pixels of 24 bits are stored as blue, green, red.
        if (header_.biBitCount == 24) return PixelOf(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
        const unsigned index = line[x];
        // An index beyond the colour table reads as black instead of reaching past the table.
        if (index >= colourCount_) return 0;
        const RGBQUAD& colour = colours_[index];
        return PixelOf(colour.rgbRed, colour.rgbGreen, colour.rgbBlue);
    }

  private:
    const BITMAPINFOHEADER& header_;
    const RGBQUAD* colours_;
    unsigned colourCount_;
    const BYTE* bits_;
    int width_;
    int height_;
    // Must stay declared after header_ and width_, because its initialiser reads both and members
    // are initialised in the order of their declaration.
    std::size_t rowBytes_;
};

// The source span [first, last) that destination position `d` of `destLength` takes from a
// source of `sourceLength`: one position when enlarging, several when shrinking.
struct Span {
    int first;
    int last;
};

// Shrinking 10 positions to 4, d = 1 takes [2, 5); enlarging 4 to 10, it would get the empty [0,
// 0), which is widened to [0, 1). A span thus holds at least one position. The products are made
// in 64 bits so that large sizes do not overflow.
Span SourceSpan(int d, int destLength, int sourceLength) {
    const long long first = static_cast<long long>(d) * sourceLength / destLength;
    const long long last = static_cast<long long>(d + 1) * sourceLength / destLength;
    return {static_cast<int>(first), static_cast<int>(std::max(last, first + 1))};
}

// Lines eliminated by shrinking are combined with the kept ones as the stretch mode says.
std::uint32_t Combine(const DibReader& dib, int mode, Span xs, Span ys, int left, int top) {
    // This mode drops the other lines, so the first pixel of the span stands for all of it.
    if (mode == COLORONCOLOR) return dib.Pixel(left + xs.first, top + ys.first);
    // Each start value leaves the first pixel unchanged: all ones for the AND, which favours dark
    // pixels, and zero for the OR, which favours light ones.
    std::uint32_t combined = mode == BLACKONWHITE ? 0xFFFFFF : 0;
    long long sums[3] = {0, 0, 0};
    int count = 0;
    for (int y = ys.first; y < ys.last; ++y) {
        for (int x = xs.first; x < xs.last; ++x) {
            const std::uint32_t pixel = dib.Pixel(left + x, top + y);
            combined = mode == BLACKONWHITE ? combined & pixel : combined | pixel;
            sums[0] += pixel >> 16 & 0xFF;
            sums[1] += pixel >> 8 & 0xFF;
            sums[2] += pixel & 0xFF;
            ++count;
        }
    }
    if (mode != HALFTONE) return combined;
    // The division relies on SourceSpan never giving an empty span.
    return PixelOf(static_cast<int>(sums[0] / count), static_cast<int>(sums[1] / count),
                   static_cast<int>(sums[2] / count));
}

void Plot(Surface& surface, int x, int y, std::uint32_t pixel) {
    if (surface.Contains(x, y)) surface.At(x, y) = pixel;
}

// The steps [first, last) of a run of `length` positions from `origin`, taken forwards or
// backwards, that land inside [0, limit): drawing visits only those, so that its cost follows
// what can be seen, not the size asked for.
struct Run {
    int first;
    int last;
};

// With origin -3, length 10 and limit 5, positions 0 to 4 are visible. Forwards they are steps [3,
// 8); backwards, where step 0 lands on position 6, they are steps [2, 7). A run wholly outside
// gives the empty [0, 0).
Run VisibleRun(int origin, int length, bool backwards, int limit) {
    const long long start = std::max<long long>(origin, 0);
    const long long end = std::min<long long>(static_cast<long long>(origin) + length, limit);
    if (start >= end) return {0, 0};
    const long long far = static_cast<long long>(origin) + length;
    return backwards ? Run{static_cast<int>(far - end), static_cast<int>(far - start)}
                     : Run{static_cast<int>(start - origin), static_cast<int>(end - origin)};
}

}  // namespace

// A negative destination size mirrors the picture on that axis. The result is the number of source
// lines, even when nothing of the destination was visible, and 0 when the call is refused.
int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                         int ySrc, int srcWidth, int srcHeight, const void* bits,
                         const BITMAPINFO* info, UINT usage, DWORD rop) {
    DeviceContext* record = FindDc(dc);
    if (record == nullptr || bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS ||
        rop != SRCCOPY || !DibReader::Supported(info->bmiHeader) || destWidth == 0 ||
        destHeight == 0 || srcWidth <= 0 || srcHeight <= 0) {
        return 0;
    }
    Surface* surface = standin::detail::TargetSurface(*record);
    if (surface == nullptr) return 0;
    const DibReader dib(*info, bits);
    // The source rectangle of a bottom-up bitmap is measured from its bottom line.
    const int top = dib.bottomUp() ? dib.height() - ySrc - srcHeight : ySrc;
    // The source rectangle has to lie inside the bitmap, because Pixel does not check the
    // positions it is given.
    if (xSrc < 0 || top < 0 || xSrc + srcWidth > dib.width() || top + srcHeight > dib.height())
        return 0;

    ColourMapper shown(*record);
    const int width = std::abs(destWidth);
    const int height = std::abs(destHeight);
    const Run rows = VisibleRun(yDest, height, destHeight < 0, surface->height);
    const Run columns = VisibleRun(xDest, width, destWidth < 0, surface->width);
    for (int dy = rows.first; dy < rows.last; ++dy) {
        const Span ys = SourceSpan(dy, height, srcHeight);
        // Mirrored drawing fills from the far end: with yDest 10 and destHeight -4, step 0 lands
        // on row 13. This must agree with the backwards runs of VisibleRun, since the pixel is
        // stored below without a further bounds check.
        const int y = yDest + (destHeight < 0 ? height - 1 - dy : dy);
        for (int dx = columns.first; dx < columns.last; ++dx) {
            const Span xs = SourceSpan(dx, width, srcWidth);
            const int x = xDest + (destWidth < 0 ? width - 1 - dx : dx);
            surface->At(x, y) = shown(Combine(dib, record->stretchMode, xs, ys, xSrc, top));
        }
    }
    // The observer is called once for the whole call, after its pixels are in place, and only for
    // windows.
    if (record->kind == standin::detail::DcKind::Window && DrawObserver())
        DrawObserver()(record->window, record->paintCycle);
    return srcHeight;
}

BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                   DWORD rop) {
    DeviceContext* to = FindDc(dest);
    DeviceContext* from = FindDc(source);
    if (to == nullptr || from == nullptr || rop != SRCCOPY) return FALSE;
    Surface* target = standin::detail::TargetSurface(*to);
    const Surface* origin = standin::detail::TargetSurface(*from);
    if (target == nullptr || origin == nullptr) return FALSE;
    ColourMapper shown(*to);
    // Only what lies inside both surfaces is copied.
    const Run fromRows = VisibleRun(ySrc, height, false, origin->height);
    const Run toRows = VisibleRun(y, height, false, target->height);
    const Run fromColumns = VisibleRun(xSrc, width, false, origin->width);
    const Run toColumns = VisibleRun(x, width, false, target->width);
    // Rows and columns are offsets common to both rectangles, so the overlap of the two runs is
    // what both surfaces can serve. With ySrc 0, y -2 and enough room otherwise, copying starts at
    // offset 2. An empty run ends at 0 and leaves nothing to copy.
    for (int row = std::max(fromRows.first, toRows.first);
         row < std::min(fromRows.last, toRows.last); ++row) {
        for (int column = std::max(fromColumns.first, toColumns.first);
             column < std::min(fromColumns.last, toColumns.last); ++column) {
            target->At(x + column, y + row) = shown(origin->At(xSrc + column, ySrc + row));
        }
    }
    return TRUE;
}

BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom) {
    DeviceContext* record = FindDc(dc);
    if (record == nullptr) return FALSE;
    Surface* surface = standin::detail::TargetSurface(*record);
    if (surface == nullptr) return FALSE;
    // Corners may come in either order; the code below relies on left <= right and top <= bottom.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const GdiObject* pen = standin::detail::FindObject(record->pen);
    const GdiObject* brush = standin::detail::FindObject(record->brush);
    const bool outlined = pen != nullptr && !pen->hollow;
    ColourMapper shown(*record);

    // The outline runs along the rectangle's inside edge; without a pen the filled area is one
    // pixel smaller to the right and below.
    if (brush != nullptr && !brush->hollow) {
        const std::uint32_t fill = shown(PixelOf(brush->colour));
        // Right and bottom are exclusive. From left 0 to right 10, a pen one pixel wide draws
        // columns 0 and 9 and the fill covers 1 to 8; without a pen the fill covers 0 to 8.
        const int inset = outlined ? 1 : 0;
        const int fillTop = std::max(top + inset, 0);
        const int fillBottom = std::min(bottom - 1, surface->height);
        const int fillLeft = std::max(left + inset, 0);
        const int fillRight = std::min(right - 1, surface->width);
        for (int y = fillTop; y < fillBottom; ++y) {
            for (int x = fillLeft; x < fillRight; ++x) surface->At(x, y) = fill;
        }
    }
    if (!outlined) return TRUE;
    const std::uint32_t ink = shown(PixelOf(pen->colour));
    // A wide pen is centred on the edge: width 3 gives t from -1 to 1, while width 2 gives 0 and
    // 1, the extra line falling inside.
    const int half = (pen->width - 1) / 2;
    for (int t = -half; t < pen->width - half; ++t) {
        // Lengthened by half the pen at both ends, so that the corners of a thick outline are
        // filled. Parts of it can leave the surface, which is why Plot tests each pixel.
        for (int x = left - half; x < right + half; ++x) {
            Plot(*surface, x, top + t, ink);
            Plot(*surface, x, bottom - 1 - t, ink);
        }
        for (int y = top - half; y < bottom + half; ++y) {
            Plot(*surface, left + t, y, ink);
            Plot(*surface, right - 1 - t, y, ink);
        }
    }
    return TRUE;
}

// A surface pixel has red in its high byte and a COLORREF has it in the low one, so a stored
// 0x112233 is returned as 0x332211.
COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
    const DeviceContext* record = FindDc(dc);
    const Surface* surface = record == nullptr ? nullptr : standin::detail::TargetSurface(*record);
    if (surface == nullptr || !surface->Contains(x, y)) return CLR_INVALID;
    const std::uint32_t pixel = surface->At(x, y);
    return RGB(static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
               static_cast<int>(pixel & 0xFF));
}

COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour) {
    const DeviceContext* record = FindDc(dc);
    Surface* surface = record == nullptr ? nullptr : standin::detail::TargetSurface(*record);
    if (surface == nullptr || !surface->Contains(x, y)) return CLR_INVALID;
    const std::uint32_t pixel = ShownColour(*record, PixelOf(colour));
    surface->At(x, y) = pixel;
    // Returns the colour as stored, which on a shallow display can differ from the one asked for.
    return RGB(static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
               static_cast<int>(pixel & 0xFF));
}

// The calls here write straight to the surfaces, so no drawing is waiting to be flushed.
BOOL WINAPI GdiFlush() { return TRUE; }

namespace standin {

// Replaces the observer set before; an empty function turns the notices off.
void SetWindowDrawObserver(std::function<void(HWND, bool)> observer) {
    DrawObserver() = std::move(observer);
}

}  // namespace standin
