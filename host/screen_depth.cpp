/*
 * Asks a device context of the whole screen for its depth, then releases it.
 */
#include "host/screen_depth.h"

#include "platform/win_api.h"

namespace kvr {

int ScreenBitsPerPixel() {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return 8;
    const int bitsPerPixel = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return bitsPerPixel;
}

}  // namespace kvr
