// Painting the finished image over the whole window, recording the size and scales it was
// painted at for the information report.
#include "render/display_depth.h"
#include "window/painting.h"
#include "window/plugin_window.h"

namespace kvr {

void PluginWindow::OnPaint() {
    // Constructed before the early return because it marks the window as painted; otherwise
    // Windows would keep sending WM_PAINT while the image is unfinished.
    CPaintDC dc(this);
    const bool paletteDisplay = IsPaletteDisplay(dc.GetDeviceCaps(BITSPIXEL));
    PluginInstance* record = CompleteInstance();
    if (record == nullptr || record->bitmap == nullptr) return;

    // Fills in only a missing choice; a palette made current by a left click stays.
    if (currentPalette == nullptr && record->palette != nullptr) currentPalette = record->palette;
    if (paletteDisplay && currentPalette != nullptr) SelectPaintPalette(dc, currentPalette);

    RECT rect;
    GetWindowRect(&rect);
    record->windowWidth = static_cast<std::int16_t>(rect.right - rect.left);
    record->windowHeight = static_cast<std::int16_t>(rect.bottom - rect.top);
    const std::int32_t width = PaintedWidth(record->bitmap);
    const std::int32_t height = PaintedHeight(record->bitmap);
    if (width > 0 && height > 0) {
        // A window 640 wide over a bitmap 320 wide gives a scale of 2.0.
        record->xScale = static_cast<double>(record->windowWidth) / width;
        record->yScale = static_cast<double>(record->windowHeight) / height;
        StretchBitmap(dc, record->bitmap, record->windowWidth, record->windowHeight);
    }
    // Must run while dc still exists, and does nothing when no palette was selected above.
    RestorePaintPalette(dc);
}

}  // namespace kvr
