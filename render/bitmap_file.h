// A packed bitmap written as a Windows bitmap file: the 14-byte file header, then the block's
// header, colour table and rows exactly as they are in memory.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kvr {

// Sets the bitmap's colour counts to 256 when it has 8 bits per pixel (the block keeps them),
// writes the file header as one item and the rest in pieces. False when a write fails.
bool WriteBitmapFile(std::uint8_t* bitmap, std::FILE* file);

}  // namespace kvr
