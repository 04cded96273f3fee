// Writing a decoded packed bitmap as a PNG (render/bitmap_file.h writes it as a bitmap file).
#pragma once

#include <cstdint>
#include <cstdio>

namespace kvr::tool {

// Whether this build writes PNG (it needs libpng, which not every platform's build has).
#if defined(KVR_HAVE_PNG)
inline constexpr bool kPngAvailable = true;
#else
inline constexpr bool kPngAvailable = false;
#endif

// The picture as the display shows the bitmap (false without PNG support): 24-bit pixels read blue,
// green, red, 8-bit ones through their colour table (a grey PNG when the table is the grey ramp).
bool WritePng(const std::uint8_t* bitmap, std::FILE* file);

}  // namespace kvr::tool
