// A delivered file, as any web page can hand it to the plug-in: ReadFileHeader, then the
// buffers that delivery obtains, then LoadImageFile, with a window to draw each level into or
// without one. The first byte of the input chooses the display and the EMBED flags; with its
// bit 5 set the next two bytes split the rest into the file that ReadFileHeader sees and the
// file that has replaced it by the time LoadImageFile reads it.
//
// Every input must end with the bitmap it claims or with a failure, and with nothing held; a
// picture drawn level by level on its way must end as the same picture decoded without.
#include <algorithm>
#include <cstdint>

#include "classlib/gdi_classes.h"
#include "fuzz/fuzz_support.h"
#include "host/file_header.h"
#include "host/image_loader.h"
#include "host/window_side.h"
#include "platform/memory_blocks.h"
#include "platform/win_api.h"
#include "render/packed_bitmap.h"
#include "render/palette_tables.h"

namespace kvr {
namespace {

using fuzz::Require;

// Small pictures keep each input fast; the limit's own refusal is part of what is explored.
constexpr std::uint64_t kFuzzMaxPixels = 1 << 14;
constexpr int kDisplayDepths[] = {8, 12, 16, 24};

struct Settings {
    int display;
    bool colormap;
    bool dither;
    bool drawLevels;
    bool fileChanges;
};

Settings SettingsOf(std::uint8_t byte) {
    return {kDisplayDepths[byte & 3], (byte & 4) != 0, (byte & 8) != 0, (byte & 16) != 0,
            (byte & 32) != 0};
}

HWND DrawingWindow() {
    static const HWND window = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "FuzzWindow";
        RegisterClassA(&windowClass);
        return CreateWindowExA(0, "FuzzWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 24, 16, nullptr,
                               nullptr, nullptr, nullptr);
    }();
    return window;
}

// The buffers of one delivery, as delivery sizes them.
struct Buffers {
    std::uint8_t* file = nullptr;
    std::uint8_t* bitmap = nullptr;
    std::uint8_t* colorTable = nullptr;

    Buffers() = default;
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
    ~Buffers() {
        FreeBlock(file);
        FreeBlock(bitmap);
        FreeBlock(colorTable);
    }
};

// A decoded bitmap is the picture its header describes, inside its block; its bytes, from
// the header to the end of the pixels, are returned.
std::vector<std::uint8_t> WellFormed(const std::uint8_t* bitmap) {
    const int bits = BitmapBitCount(bitmap);
    Require(bits == 8 || bits == 24, "the bitmap has 8 or 24 bits per pixel");
    Require(BitmapWidth(bitmap) > 0 && BitmapHeight(bitmap) > 0, "the bitmap has a size");
    const std::size_t bytes =
        kInfoHeaderBytes + (bits == 8 ? kColourTableBytes : 0) + BitmapPixelBytes(bitmap);
    Require(bytes <= BlockSize(bitmap), "the bitmap's pixels lie inside its block");
    if (bits == 8) delete CreateImagePalette(bitmap);
    return {bitmap, bitmap + bytes};
}

// The decoded bitmap's bytes, or none when the file was refused.
std::vector<std::uint8_t> Deliver(const Settings& settings, const std::string& name,
                                  const std::vector<std::uint8_t>& later) {
    std::int32_t fileSize = 0;
    std::int32_t pixelBytes = 0;
    std::int16_t depth = 0;
    if (ReadFileHeader(name.c_str(), &fileSize, &pixelBytes, &depth) == 0) return {};
    Require(fileSize >= 0 && pixelBytes >= 0 && (depth == 8 || depth == 24),
            "an accepted header reports sizes and a depth");
    if (settings.fileChanges) fuzz::WriteScratchFile("image.kvr", later);

    Buffers buffers;
    buffers.file =
        static_cast<std::uint8_t*>(AllocZeroed(static_cast<std::size_t>(fileSize) + 2048));
    buffers.bitmap =
        static_cast<std::uint8_t*>(AllocZeroed(static_cast<std::size_t>(pixelBytes) + 4096));
    if (settings.colormap) {
        buffers.colorTable = static_cast<std::uint8_t*>(AllocZeroed(kPaletteBytes));
        std::copy(fixedPalette.begin(), fixedPalette.end(), buffers.colorTable);
    }
    const HWND window = settings.drawLevels ? DrawingWindow() : nullptr;
    const std::int16_t result =
        LoadImageFile(name.c_str(), buffers.file, buffers.bitmap, buffers.colorTable, depth,
                      settings.dither && depth != 8, window);
    return result == 0 ? WellFormed(buffers.bitmap) : std::vector<std::uint8_t>{};
}

}  // namespace

namespace fuzz {

int Initialize() {
    SetMaxPixels(kFuzzMaxPixels);
    DrawingWindow();
    return 0;
}

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const Settings settings = SettingsOf(input.Byte());
    std::vector<std::uint8_t> first = input.Rest();
    std::vector<std::uint8_t> later;
    if (settings.fileChanges && first.size() >= 2) {
        const std::size_t split = std::min<std::size_t>(first[0] | first[1] << 8, first.size() - 2);
        const auto end = first.begin() + 2 + static_cast<std::ptrdiff_t>(split);
        later.assign(end, first.end());
        first = std::vector<std::uint8_t>(first.begin() + 2, end);
    }
    standin::SetDisplayBitsPerPixel(settings.display);
    const std::string name = fuzz::WriteScratchFile("image.kvr", first);
    const fuzz::LiveObjects before = fuzz::CountLiveObjects();
    const std::vector<std::uint8_t> shown = Deliver(settings, name, later);
    if (settings.drawLevels && !settings.fileChanges) {
        // Drawing the levels on the way must not change the picture that is finally shown.
        Settings undrawn = settings;
        undrawn.drawLevels = false;
        Require(Deliver(undrawn, name, later) == shown,
                "the picture is the same whether its levels were drawn or not");
    }
    fuzz::RequireNothingLeft(before);
    // What the input showed and drew is not kept for the next one.
    standin::ClearMessageBoxLog();
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    return 0;
}

}  // namespace fuzz
}  // namespace kvr
