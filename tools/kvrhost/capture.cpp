/*
 * Takes pictures of windows through GDI and saves them. CaptureWindow measures the client area,
 * has DrawWindowInto copy it into a PictureDc, and returns the pixels that Read copies out, so the
 * picture outlives the device context. A PictureDc keeps its bitmap selected from construction to
 * destruction and can take several drawings before it is read. WritePicture has two versions,
 * chosen when building: one writes PNG through libpng, the other a 24-bit bitmap file.
 */
#include "tools/kvrhost/capture.h"

#if defined(KVR_HAVE_PNG)
#include "tools/png_library.h"
#else
#include <cstdio>

#include "render/bitmap_file.h"
#include "render/packed_bitmap.h"
#endif

#include <algorithm>

namespace kvrhost {

// Sizes below 1 are raised to 1, since GDI makes no bitmap without area; an empty window gives one
// white pixel. At 32 bits a pixel the rows need no padding, so pixel (x, y) is at y * width + x.
// If the bitmap cannot be made, `bits_` stays null and Read returns a picture without pixels.
PictureDc::PictureDc(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint32_t*>(bits);
    if (bits_ != nullptr) std::fill_n(bits_, static_cast<std::size_t>(width_) * height_, 0xFFFFFFu);
    previous_ = SelectObject(dc_, bitmap_);
}

// GDI does not delete a bitmap that is still selected into a device context, so the earlier object
// goes back first.
PictureDc::~PictureDc() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

Picture PictureDc::Read() const {
    // Drawing may still be queued: it must reach the bits before they are read.
    GdiFlush();
    Picture picture{width_, height_, {}};
    if (bits_ != nullptr) {
        picture.pixels.assign(bits_, bits_ + static_cast<std::size_t>(width_) * height_);
        // GDI gives the top byte of a 32-bit pixel no meaning; clearing it keeps to the 0x00RRGGBB
        // form, so equal colours compare equal.
        for (std::uint32_t& pixel : picture.pixels) pixel &= 0xFFFFFF;
    }
    return picture;
}

void DrawWindowInto(HWND window, const PictureDc& picture, int x, int y) {
    RECT client{};
    GetClientRect(window, &client);
    const HDC source = GetDC(window);
    // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
    BitBlt(picture.dc(), x, y, client.right, client.bottom, source, 0, 0, SRCCOPY);
    ReleaseDC(window, source);
}

Picture CaptureWindow(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // A window shows no more of itself than the screen holds, from its top-left corner.
    const HDC source = GetDC(window);
    // A client area 2500 wide on a screen of 1920 gives a picture 1920 wide; the copy is then
    // clipped at the picture's edge.
    const int width = std::min<int>(client.right, GetDeviceCaps(source, HORZRES));
    const int height = std::min<int>(client.bottom, GetDeviceCaps(source, VERTRES));
    ReleaseDC(window, source);
    const PictureDc picture(width, height);
    DrawWindowInto(window, picture, 0, 0);
    return picture.Read();
}

#if defined(KVR_HAVE_PNG)
bool WritePicture(const Picture& picture, const std::string& stem) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(picture.pixels.size() * 3);
    for (std::uint32_t pixel : picture.pixels) {
        rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
        rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
        rgb.push_back(static_cast<std::uint8_t>(pixel));
    }
    const kvr::tool::PngLibrary* const lib = kvr::tool::OpenPngLibrary();
    if (lib == nullptr) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    const std::string path = stem + ".png";
    const bool written =
        lib->png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    lib->png_image_free(&image);
    return written;
}
#else
bool WritePicture(const Picture& picture, const std::string& stem) {
    // A 24-bit packed bitmap, bottom line first, written as a bitmap file.
    const std::size_t rowBytes = (3 * static_cast<std::size_t>(picture.width) + 3) / 4 * 4;
    // Rows are padded to four bytes: a width of 5 needs 15 and takes 16. The padding is zero from
    // the start.
    std::vector<std::uint8_t> block(
        kvr::kInfoHeaderBytes + rowBytes * static_cast<std::size_t>(picture.height), 0);
    kvr::WriteInfoHeader(block.data(), 24);
    kvr::SetBitmapSize(block.data(), picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y) {
        // Picture rows run from the top and bitmap rows from the bottom, so row 0 goes last in the
        // block.
        std::uint8_t* row = block.data() + kvr::kInfoHeaderBytes +
                            static_cast<std::size_t>(picture.height - 1 - y) * rowBytes;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t pixel =
                picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            // Blue comes first in a bitmap: 0x112233 is stored as 33, 22, 11.
            row[3 * x] = static_cast<std::uint8_t>(pixel);
            row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(pixel >> 16);
        }
    }
    std::FILE* file = std::fopen((stem + ".bmp").c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = kvr::WriteBitmapFile(block.data(), file);
    // Closing comes first in the expression so that it also happens after a failed write. Its own
    // failure counts too, since buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}
#endif

}  // namespace kvrhost
