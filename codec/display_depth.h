// The colour depth of the screen, which decides whether images are shown through a palette.
#pragma once

// Displays with fewer bits per pixel than this are palette displays: they show 8-bit images.
inline constexpr int kTrueColourBits = 12;

// The bits per pixel of the whole screen; 8 when no device context of the screen can be had.
int ScreenBitsPerPixel();
