#include "platform/standin/win_display.h"

#include <cstdlib>
#include <optional>

namespace standin {

namespace {

constexpr int kDefaultBitsPerPixel = 24;

struct Display {
    std::optional<int> bitsPerPixel;
    bool screenDcAvailable = true;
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
    // The whole text must be a number from 1 to 32; "16" is taken, while "16x", "0" and "33" give
    // 24.
    const bool valid = *end == '\0' && value >= 1 && value <= 32;
    return valid ? static_cast<int>(value) : kDefaultBitsPerPixel;
}

}  // namespace

int DisplayBitsPerPixel() {
    Display& display = TheDisplay();
    // The environment is read at most once, and not at all if a depth was set first.
    if (!display.bitsPerPixel) display.bitsPerPixel = BitsPerPixelFromEnvironment();
    return *display.bitsPerPixel;
}

void SetDisplayBitsPerPixel(int bitsPerPixel) {
    TheDisplay().bitsPerPixel = bitsPerPixel;
}

void SetScreenDcAvailable(bool available) {
    TheDisplay().screenDcAvailable = available;
}

bool ScreenDcAvailable() {
    return TheDisplay().screenDcAvailable;
}

}  // namespace standin
