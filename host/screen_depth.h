// The colour depth of the screen that the plug-in draws on.
#pragma once

namespace kvr {

// The bits per pixel of the whole screen; 8 when no device context of the screen can be had.
int ScreenBitsPerPixel();

}  // namespace kvr
