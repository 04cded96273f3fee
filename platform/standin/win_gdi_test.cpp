#include <gtest/gtest.h>

#include <vector>

#include "platform/win_api.h"

namespace {

// A 4 x 4 window to draw into, and its device context, at a chosen display depth.
class Canvas : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            WNDCLASSA windowClass{};
            windowClass.lpfnWndProc = DefWindowProcA;
            windowClass.lpszClassName = "Canvas";
            RegisterClassA(&windowClass);
            registered = true;
        }
        window_ =
            CreateWindowExA(0, "Canvas", "", 0, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
        dc_ = GetDC(window_);
    }
    void TearDown() override {
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        standin::SetDisplayBitsPerPixel(24);
        EXPECT_EQ(standin::LiveDeviceContexts(), 0u);
        EXPECT_EQ(standin::LiveGdiObjects(), 0u);
    }

    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

// A 24-bit bottom-up bitmap of 2 x 2: red, green on the bottom line, blue, white above.
struct Dib24 {
    BITMAPINFO info{};
    std::uint8_t bits[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    Dib24() { info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0}; }
};

TEST_F(Canvas, StretchesBottomUpBitmapsByRepeatingPixels) {
    Dib24 dib;
    ASSERT_EQ(
        StretchDIBits(dc_, 0, 0, 4, 4, 0, 0, 2, 2, dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY),
        2);
    EXPECT_EQ(At(0, 0), RGB(0, 0, 255));  // the top line is the last in memory
    EXPECT_EQ(At(1, 1), RGB(0, 0, 255));
    EXPECT_EQ(At(3, 0), RGB(255, 255, 255));
    EXPECT_EQ(At(0, 3), RGB(255, 0, 0));
    EXPECT_EQ(At(3, 3), RGB(0, 255, 0));
}

TEST_F(Canvas, EightBitPixelsGoThroughTheColourTable) {
    struct {
        BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), 4, 1, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
        RGBQUAD colours[2] = {{10, 20, 30, 0}, {200, 100, 50, 0}};
    } info;
    const std::uint8_t bits[4] = {1, 0, 7, 1};  // 7 lies beyond the two colours: black
    StretchDIBits(dc_, 0, 0, 4, 1, 0, 0, 4, 1, bits, reinterpret_cast<BITMAPINFO*>(&info),
                  DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(At(0, 0), RGB(50, 100, 200));
    EXPECT_EQ(At(1, 0), RGB(30, 20, 10));
    EXPECT_EQ(At(2, 0), RGB(0, 0, 0));
}

TEST_F(Canvas, ShrinkingCombinesLinesAsTheStretchModeSays) {
    // Black and white columns side by side, shrunk to one column.
    struct {
        BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), 2, 1, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
        RGBQUAD colours[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    } info;
    const std::uint8_t bits[4] = {1, 0, 0, 0};
    auto shrink = [&](int mode) {
        SetStretchBltMode(dc_, mode);
        StretchDIBits(dc_, 0, 0, 1, 1, 0, 0, 2, 1, bits, reinterpret_cast<BITMAPINFO*>(&info),
                      DIB_RGB_COLORS, SRCCOPY);
        return At(0, 0);
    };
    EXPECT_EQ(GetStretchBltMode(dc_), BLACKONWHITE);
    EXPECT_EQ(shrink(BLACKONWHITE), RGB(0, 0, 0));
    EXPECT_EQ(shrink(WHITEONBLACK), RGB(255, 255, 255));
    EXPECT_EQ(shrink(COLORONCOLOR), RGB(255, 255, 255));  // the first column is kept
}

TEST_F(Canvas, DisplaysShowColoursAtTheirDepth) {
    Dib24 dib;
    dib.bits[2] = 0x8C;  // the bottom-left pixel becomes (0x8C, 0, 0)
    standin::SetDisplayBitsPerPixel(16);
    StretchDIBits(dc_, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(At(0, 1), RGB(0x8C, 0, 0));  // 10001 100 -> 10001 100: the top bits repeat
    dib.bits[2] = 0x8F;
    StretchDIBits(dc_, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(At(0, 1), RGB(0x8C, 0, 0));

    // A palette display: the default palette's nearest colour, then the realized palette's.
    standin::SetDisplayBitsPerPixel(8);
    dib.bits[2] = 0xF0;
    StretchDIBits(dc_, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(At(0, 1), RGB(255, 0, 0));
    struct {
        LOGPALETTE header{0x300, 2, {{0xF0, 0, 0, 0}}};
        PALETTEENTRY more{0, 0, 0, 0};
    } logical;
    const HPALETTE palette = CreatePalette(&logical.header);
    const HPALETTE previous = SelectPalette(dc_, palette, FALSE);
    EXPECT_EQ(RealizePalette(dc_), 2u);
    StretchDIBits(dc_, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(At(0, 1), RGB(0xF0, 0, 0));
    EXPECT_FALSE(DeleteObject(palette));  // still selected
    SelectPalette(dc_, previous, FALSE);
    EXPECT_TRUE(DeleteObject(palette));
}

TEST_F(Canvas, RectanglesOutlineWithThePenAndFillWithTheBrush) {
    const LOGBRUSH grey{BS_SOLID, RGB(128, 128, 128), 0};
    const HPEN pen = ExtCreatePen(PS_SOLID, 1, &grey, 0, nullptr);
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const HGDIOBJ previousPen = SelectObject(dc_, pen);
    const HGDIOBJ previousBrush = SelectObject(dc_, red);
    EXPECT_TRUE(Rectangle(dc_, 0, 0, 4, 3));
    EXPECT_EQ(At(0, 0), RGB(128, 128, 128));
    EXPECT_EQ(At(3, 2), RGB(128, 128, 128));
    EXPECT_EQ(At(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(At(2, 3), RGB(255, 255, 255));  // below the rectangle
    EXPECT_EQ(SelectObject(dc_, previousPen), pen);
    SelectObject(dc_, previousBrush);
    DeleteObject(pen);
    DeleteObject(red);
}

TEST_F(Canvas, WindowsCanBeCopiedIntoMemoryPictures) {
    Dib24 dib;
    StretchDIBits(dc_, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HDC memory = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ original = SelectObject(memory, bitmap);
    ASSERT_TRUE(BitBlt(memory, 0, 0, 4, 4, dc_, 0, 0, SRCCOPY));
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    EXPECT_EQ(pixels[0], 0x0000FFu);  // blue, as blue, green, red, unused bytes
    EXPECT_EQ(pixels[4], 0xFF0000u);  // red on the second line
    SelectObject(memory, original);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// A window far larger than the screen keeps, and has drawn, only what the screen can show of it
// from its top-left corner: drawing over all of it costs what a screenful costs. Stretched
// either way up, the part shown is the part of the picture that lands there.
TEST_F(Canvas, AWindowLargerThanTheScreenKeepsOnlyWhatTheScreenShows) {
    Dib24 dib;
    MoveWindow(window_, 0, 0, 20000, 20000, FALSE);
    struct Case {
        int width, height;
        COLORREF topLeft;
    };
    const Case cases[] = {
        {20000, 20000, RGB(0, 0, 255)},       // blue is the top-left pixel
        {-20000, 20000, RGB(255, 255, 255)},  // mirrored: white comes to the left
        {20000, -20000, RGB(255, 0, 0)},      // upside down: red comes to the top
    };
    for (const Case& c : cases) {
        ASSERT_EQ(StretchDIBits(dc_, 0, 0, c.width, c.height, 0, 0, 2, 2, dib.bits, &dib.info,
                                DIB_RGB_COLORS, SRCCOPY),
                  2);
        EXPECT_EQ(At(0, 0), c.topLeft) << c.width << " x " << c.height;
        EXPECT_EQ(At(standin::kScreenWidth - 1, standin::kScreenHeight - 1), c.topLeft);
    }
    EXPECT_EQ(At(standin::kScreenWidth, 0), CLR_INVALID);
    EXPECT_EQ(At(0, standin::kScreenHeight), CLR_INVALID);
    EXPECT_EQ(At(19999, 19999), CLR_INVALID);
    EXPECT_TRUE(Rectangle(dc_, -5, -5, 30000, 30000));
}

}  // namespace
