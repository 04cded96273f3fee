// Drawing objects and device contexts as objects: a palette that deletes its logical palette
// when it goes away, a device context wrapper, and the device context of a paint cycle.
#pragma once

#include "classlib/wnd.h"

class CGdiObject {
  public:
    CGdiObject() = default;
    // Deletes the drawing object it holds.
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;

    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
};

class CPalette : public CGdiObject {
  public:
    ~CPalette() override;

    BOOL CreatePalette(const LOGPALETTE* palette);
    operator HPALETTE() const { return static_cast<HPALETTE>(static_cast<void*>(m_hObject)); }

    // The object that holds a palette handle. Handles that no object of ours holds (such as
    // the default palette) get a wrapper that lives as long as the library and owns nothing.
    static CPalette* FromHandle(HPALETTE palette);

  private:
    bool ownsHandle_ = true;
};

class CDC {
  public:
    CDC() = default;
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;

    BOOL Attach(HDC dc);
    HDC Detach();
    HDC GetSafeHdc() const { return m_hDC; }

    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    // Selects the palette and returns the one it replaces (null on failure).
    CPalette* SelectPalette(CPalette* palette, BOOL forceBackground);
    UINT RealizePalette() { return ::RealizePalette(m_hDC); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    int StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                      int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                      UINT usage, DWORD rop) {
        return ::StretchDIBits(m_hDC, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth,
                               srcHeight, bits, info, usage, rop);
    }
};

// Begins painting a window when made and ends it when destroyed.
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps{};

  private:
    HWND m_hWnd;
};
