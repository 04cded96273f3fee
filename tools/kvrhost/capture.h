// Pictures of windows and pages: pixels read back through the display and written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_api.h"

namespace kvrhost {

// Pixels as 0x00RRGGBB, rows top-down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// A memory device context holding a white picture of its own, to draw or print into.
class PictureDc {
  public:
    PictureDc(int width, int height);
    ~PictureDc();
    PictureDc(const PictureDc&) = delete;
    PictureDc& operator=(const PictureDc&) = delete;

    HDC dc() const { return dc_; }
    Picture Read() const;

  private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

// What a window shows now, its client area read through its own device context: as much of it
// as the screen holds.
Picture CaptureWindow(HWND window);

// Copies a window's client area onto a picture at (x, y).
void DrawWindowInto(HWND window, const PictureDc& picture, int x, int y);

// Writes the picture as `stem`.png, or as `stem`.bmp where the build has no PNG support.
bool WritePicture(const Picture& picture, const std::string& stem);

}  // namespace kvrhost
