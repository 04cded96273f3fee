#include "tools/image_output.h"

#if defined(KVR_HAVE_PNG)
#include <png.h>
#endif

#include <vector>

#include "render/packed_bitmap.h"
#include "render/palette_tables.h"

namespace kvr::tool {

#if defined(KVR_HAVE_PNG)
namespace {

bool IsGreyRamp(const std::uint8_t* colourTable) {
    for (int i = 0; i < kPaletteEntries; ++i) {
        const std::uint8_t* entry = colourTable + 4 * i;
        if (entry[0] != i || entry[1] != i || entry[2] != i) return false;
    }
    return true;
}

}  // namespace
#endif

#if defined(KVR_HAVE_PNG)
bool WritePng(const std::uint8_t* bitmap, std::FILE* file) {
    const bool indexed = BitmapBitCount(bitmap) == 8;
    const std::uint8_t* colourTable = bitmap + kInfoHeaderBytes;
    const std::uint8_t* pixels = bitmap + kInfoHeaderBytes + (indexed ? kColourTableBytes : 0);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(BitmapWidth(bitmap));
    image.height = static_cast<png_uint_32>(BitmapHeight(bitmap));
    std::vector<std::uint8_t> colourMap;
    if (!indexed) {
        image.format = PNG_FORMAT_BGR;
    } else if (IsGreyRamp(colourTable)) {
        image.format = PNG_FORMAT_GRAY;
    } else {
        image.format = PNG_FORMAT_BGR_COLORMAP;
        image.colormap_entries = kPaletteEntries;
        for (int i = 0; i < kPaletteEntries; ++i) {
            colourMap.insert(colourMap.end(), colourTable + 4 * i, colourTable + 4 * i + 3);
        }
    }
    // Rows are stored bottom-up, each padded to 4 bytes; a negative stride says so.
    const std::size_t rowBytes = BitmapPixelBytes(bitmap) / image.height;
    const auto stride = -static_cast<png_int_32>(rowBytes);
    const bool written =
        png_image_write_to_stdio(&image, file, 0, pixels, stride,
                                 colourMap.empty() ? nullptr : colourMap.data()) != 0;
    png_image_free(&image);
    return written;
}
#else
bool WritePng(const std::uint8_t*, std::FILE*) {
    return false;
}
#endif

}  // namespace kvr::tool
