// The stand-in display: its colour depth and size, and whether a device context of the screen
// can be had. The depth is 24 bits per pixel unless the environment variable KVR_DISPLAY_BPP
// or SetDisplayBitsPerPixel says otherwise.
#pragma once

namespace standin {

int DisplayBitsPerPixel();
void SetDisplayBitsPerPixel(int bitsPerPixel);

inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;

// Makes GetDC of the screen fail (false) or succeed (true, the default).
void SetScreenDcAvailable(bool available);
bool ScreenDcAvailable();

}  // namespace standin
