// The display as the system sees it: a device context of the whole screen and its colour depth.
//
// The stand-in display has no pixels yet; its depth is 24 bits per pixel unless the
// environment variable KVR_DISPLAY_BPP or SetDisplayBitsPerPixel says otherwise.
#pragma once

#include "platform/standin/win_types.h"

inline constexpr int BITSPIXEL = 12;

HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
int WINAPI GetDeviceCaps(HDC dc, int index);

namespace standin {

int DisplayBitsPerPixel();
void SetDisplayBitsPerPixel(int bitsPerPixel);

// Makes GetDC of the screen fail (false) or succeed (true, the default).
void SetScreenDcAvailable(bool available);

}  // namespace standin
