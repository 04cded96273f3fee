#include "platform/standin/win_display.h"

#include <cstdlib>
#include <optional>
#include <string>

// The screen's device context: the only one there is until windows exist.
struct HDC__ {
    int unused;
};

namespace {

constexpr int kDefaultBitsPerPixel = 24;

struct Display {
    std::optional<int> bitsPerPixel;
    bool screenDcAvailable = true;
    HDC__ screenDc{};
};

Display& TheDisplay() {
    static Display display;
    return display;
}

int BitsPerPixelFromEnvironment() {
    const char* text = std::getenv("KVR_DISPLAY_BPP");
    if (text == nullptr || *text == '\0') return kDefaultBitsPerPixel;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    const bool valid = *end == '\0' && value >= 1 && value <= 32;
    return valid ? static_cast<int>(value) : kDefaultBitsPerPixel;
}

}  // namespace

HDC WINAPI GetDC(HWND window) {
    Display& display = TheDisplay();
    if (window != nullptr || !display.screenDcAvailable) return nullptr;
    return &display.screenDc;
}

int WINAPI ReleaseDC(HWND, HDC dc) {
    return dc == &TheDisplay().screenDc ? 1 : 0;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
    if (dc == nullptr) return 0;
    return index == BITSPIXEL ? standin::DisplayBitsPerPixel() : 0;
}

namespace standin {

int DisplayBitsPerPixel() {
    Display& display = TheDisplay();
    if (!display.bitsPerPixel) display.bitsPerPixel = BitsPerPixelFromEnvironment();
    return *display.bitsPerPixel;
}

void SetDisplayBitsPerPixel(int bitsPerPixel) {
    TheDisplay().bitsPerPixel = bitsPerPixel;
}

void SetScreenDcAvailable(bool available) {
    TheDisplay().screenDcAvailable = available;
}

}  // namespace standin
