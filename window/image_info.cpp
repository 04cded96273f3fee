// The information report of the "Image Info " command.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "classlib/gdi_classes.h"
#include "render/display_depth.h"
#include "render/packed_bitmap.h"
#include "window/plugin_window.h"

namespace kvr {

namespace {

// Appends printf-style text of whatever length the values need.
[[gnu::format(printf, 2, 3)]] void AppendFormatted(std::string& text, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length > 0) {
        std::vector<char> piece(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(piece.data(), piece.size(), format, arguments);
        text.append(piece.data(), static_cast<std::size_t>(length));
    }
    va_end(arguments);
}

// The scaled size: truncated toward zero, then narrowed to 16 bits as the report shows it.
int ScaledSize(double scale, std::int16_t size) {
    const double scaled = scale * size;
    const double limited = scaled < -2147483648.0  ? -2147483648.0
                           : scaled > 2147483647.0 ? 2147483647.0
                                                   : scaled;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(limited));
}

const char* YesNo(bool yes) {
    return yes ? "Yes" : "No";
}

}  // namespace

void PluginWindow::OnImageInfo() {
    bool lowColour = true;
    CDC dc;
    if (dc.Attach(::GetDC(m_hWnd))) {
        lowColour = IsPaletteDisplay(dc.GetDeviceCaps(BITSPIXEL));
        ::ReleaseDC(m_hWnd, dc.Detach());
    }
    const PluginInstance* record = CompleteInstance();
    if (record == nullptr) {
        MessageBox("Image not finished loading", "Image Info", MB_OK);
        return;
    }
    const auto width = static_cast<std::int16_t>(BitmapWidth(record->bitmap));
    const auto height = static_cast<std::int16_t>(BitmapHeight(record->bitmap));

    std::string text;
    AppendFormatted(text, "Plugin Version:\t\t1.7\n\r");
    AppendFormatted(text,
                    "Decomp Time:\t\t%2.2f s\n\rCompression Ratio:\t\t%2.0f:1\n\rOriginal "
                    "Size:\t\t%d x %d\n\r",
                    record->decompTime, record->compressionRatio, width, height);
    AppendFormatted(text, "Scaled Size:\t\t%d x %d\n\r", ScaledSize(record->xScale, width),
                    ScaledSize(record->yScale, height));
    AppendFormatted(text, "x Scaling factor:\t\t%2.2f\n\ry Scaling factor:\t\t%2.2f\n\r",
                    record->xScale, record->yScale);
    AppendFormatted(text, "File Size:\t\t\t%ld\n\rBitmap Size:\t\t%ld\n\rQuantized:\t\t%s\n\r",
                    static_cast<long>(record->fileSize), static_cast<long>(record->bitmapSize),
                    YesNo(lowColour && record->originalBpp != 8));
    AppendFormatted(text, "Dither:\t\t\t%s\n\rOriginal bpp:\t\t%d\n\rDisplay Incrementally:\t%s",
                    YesNo(lowColour && record->dither != 0), record->originalBpp,
                    YesNo(record->incremental != 0));
    MessageBox(text.c_str(), "Image Information", MB_OK);
}

}  // namespace kvr
