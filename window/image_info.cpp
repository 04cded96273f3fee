// The information report of the "Image Info " command.
#include <string>

#include "classlib/gdi_classes.h"
#include "kvr/kvr.h"
#include "render/display_depth.h"
#include "render/packed_bitmap.h"
#include "window/plugin_window.h"

namespace kvr {

namespace {

std::string ReportOf(const PluginInstance& record, bool lowColour) {
    kvr_report report{};
    report.decode_seconds = record.decompTime;
    report.compression_ratio = record.compressionRatio;
    report.width = BitmapWidth(record.bitmap);
    report.height = BitmapHeight(record.bitmap);
    // OnPaint stores these scales when it stretches the picture, so they describe the last painted
    // size and not a measurement made here.
    report.x_scale = record.xScale;
    report.y_scale = record.yScale;
    report.file_size = record.fileSize;
    report.bitmap_size = record.bitmapSize;
    report.bits_per_pixel = record.originalBpp;
    report.low_colour_display = lowColour;
    report.dither = record.dither;
    report.incremental = record.incremental;
    // The first call has no buffer and serves only to size the string. The second writes into it,
    // and the extra one in its capacity is the string's own terminator: a length of 120 gives a
    // capacity of 121.
    std::string text(kvr_format_report(&report, nullptr, 0), '\0');
    kvr_format_report(&report, text.data(), text.size() + 1);
    return text;
}

}  // namespace

void PluginWindow::OnImageInfo() {
    // Stays true when no device context can be had, so the report then describes a low-colour
    // display.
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
    MessageBox(ReportOf(*record, lowColour).c_str(), "Image Information", MB_OK);
}

}  // namespace kvr
