// Drawing each level of a decode into the plug-in's window while the picture sharpens.
#include <cstdlib>
#include <new>

#include "host/window_side.h"
#include "window/palette_objects.h"

namespace kvr {

namespace {

// Holds one device context from construction to destruction, so the palette realized for the first
// level stays selected for the later ones.
class WindowLevelPainter : public LevelPainter {
  public:
    WindowLevelPainter(HWND window, HDC dc, bool realizePalette)
        : window_(window), dc_(dc), realizePalette_(realizePalette) {}
    ~WindowLevelPainter() override {
        // The palette goes first: it has to be selected out of the device context while that is
        // still held.
        ReleaseDrawPalette(dc_, palettes_);
        ReleaseDC(window_, dc_);
    }
    WindowLevelPainter(const WindowLevelPainter&) = delete;
    WindowLevelPainter& operator=(const WindowLevelPainter&) = delete;

    void Draw(const kvr_frame& frame) override {
        // Runs for the first frame only. A second run would overwrite the handles in palettes_,
        // and the earlier palette could no longer be deleted.
        if (realizePalette_) {
            RealizeDrawPalette(dc_, frame.bitmap_info, palettes_);
            realizePalette_ = false;
        }
        RECT rect{};
        // These are screen coordinates, so only the differences count: left 100 and right 420 give
        // a width of 320.
        GetWindowRect(window_, &rect);
        StretchDIBits(dc_, 0, 0, std::abs(rect.right - rect.left), std::abs(rect.bottom - rect.top),
                      0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height),
                      frame.bits, reinterpret_cast<const BITMAPINFO*>(frame.bitmap_info),
                      DIB_RGB_COLORS, SRCCOPY);
        InvalidateRect(window_, nullptr, FALSE);
    }

  private:
    HWND window_;
    HDC dc_;
    bool realizePalette_;
    DrawPalettes palettes_;
};

}  // namespace

std::unique_ptr<LevelPainter> NewLevelPainter(HWND window, bool realizePalette) {
    const HDC dc = GetDC(window);
    if (dc == nullptr) return nullptr;
    auto* painter = new (std::nothrow) WindowLevelPainter(window, dc, realizePalette);
    // Without a painter no destructor will give the device context back, so it is released here.
    if (painter == nullptr) ReleaseDC(window, dc);
    return std::unique_ptr<LevelPainter>(painter);
}

}  // namespace kvr
