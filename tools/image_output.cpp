#include "tools/image_output.h"

#if defined(KVR_HAVE_PNG)
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#endif

#include <cstddef>

#include "render/packed_bitmap.h"
#include "render/palette_tables.h"

namespace kvr::tool {

#if defined(KVR_HAVE_PNG)
namespace {

// What libpng is told about the bitmap, gathered before any libpng call so that nothing with a
// destructor is alive where libpng may jump out.
struct PngPicture {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colourType = PNG_COLOR_TYPE_RGB;
    // The bottom row first, as the bitmap keeps them.
    const std::uint8_t* rows = nullptr;
    std::size_t rowBytes = 0;
    png_color palette[kPaletteEntries] = {};
};

bool IsGreyRamp(const std::uint8_t* colourTable) {
    for (int i = 0; i < kPaletteEntries; ++i) {
        const std::uint8_t* entry = colourTable + 4 * i;
        if (entry[0] != i || entry[1] != i || entry[2] != i) return false;
    }
    return true;
}

PngPicture Describe(const std::uint8_t* bitmap) {
    const bool indexed = BitmapBitCount(bitmap) == 8;
    const std::uint8_t* colourTable = bitmap + kInfoHeaderBytes;
    PngPicture picture;
    picture.width = static_cast<png_uint_32>(BitmapWidth(bitmap));
    picture.height = static_cast<png_uint_32>(BitmapHeight(bitmap));
    picture.rows = bitmap + kInfoHeaderBytes + (indexed ? kColourTableBytes : 0);
    picture.rowBytes = BitmapPixelBytes(bitmap) / picture.height;
    if (!indexed) {
        picture.colourType = PNG_COLOR_TYPE_RGB;
    } else if (IsGreyRamp(colourTable)) {
        picture.colourType = PNG_COLOR_TYPE_GRAY;
    } else {
        picture.colourType = PNG_COLOR_TYPE_PALETTE;
        for (int i = 0; i < kPaletteEntries; ++i) {
            const std::uint8_t* entry = colourTable + 4 * i;
            picture.palette[i] = png_color{entry[2], entry[1], entry[0]};
        }
    }
    return picture;
}

// Decoded pictures are smooth, so the row above or the pixel to the left predicts each byte
// well. On decoded photos, letting libpng pick between those two row by row made colour files up
// to 10% smaller than trying all five filters did, grey ones at most 2% larger, in less time.
// The default level is about time, and there the row above alone is cheaper still, for files
// within 5% either way. Palette indices of a dithered picture do not follow their neighbours,
// and stored rows gain nothing at all.
int FiltersFor(const PngPicture& picture, int level) {
    if (level == 0 || picture.colourType == PNG_COLOR_TYPE_PALETTE) return PNG_FILTER_NONE;
    if (level == 1) return PNG_FILTER_UP;
    return PNG_FILTER_SUB | PNG_FILTER_UP;
}

// The tool reports a failed write itself; libpng's own messages on stderr would only repeat it.
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void QuietWarning(png_structp, png_const_charp) {}

// Every libpng call is made here, between setjmp and the destruction of libpng's structures,
// and nothing here needs a destructor: libpng leaves through longjmp on any error.
bool WriteWithLibpng(const PngPicture& picture, std::FILE* file, int level) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8, picture.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, picture.palette, kPaletteEntries);
    // The display's colours are taken as sRGB, as viewers would assume anyway.
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_compression_level(png, level);
    // Filtered rows are mostly small differences; zlib's strategy for such data made files of
    // the levels from 4 up 1 to 2% smaller (the lower levels ignore it).
    png_set_compression_strategy(png, Z_FILTERED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, FiltersFor(picture, level));
    png_write_info(png, info);
    if (picture.colourType == PNG_COLOR_TYPE_RGB) png_set_bgr(png);
    for (png_uint_32 y = picture.height; y-- > 0;)
        png_write_row(png, picture.rows + std::size_t{y} * picture.rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const std::uint8_t* bitmap, std::FILE* file, int level) {
    if (level < kFastestPngLevel || level > kSmallestPngLevel) return false;
    const PngPicture picture = Describe(bitmap);
    return WriteWithLibpng(picture, file, level);
}
#else
bool WritePng(const std::uint8_t*, std::FILE*, int) {
    return false;
}
#endif

}  // namespace kvr::tool
