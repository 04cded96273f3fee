// Writing a decoded packed bitmap as a Windows bitmap file or as a PNG.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kvrtool {

// The bitmap file that the plug-in's "Save Image" writes, byte for byte. Sets the bitmap's
// colour counts as that command does.
bool WriteBitmapFile(std::uint8_t* bitmap, std::FILE* file);

// The picture as the display shows the bitmap: 24-bit pixels read blue, green, red, 8-bit ones
// through their colour table (a grey PNG when the table is the grey ramp).
bool WritePng(const std::uint8_t* bitmap, std::FILE* file);

}  // namespace kvrtool
