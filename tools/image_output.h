// Writing a decoded packed bitmap as a PNG (render/bitmap_file.h writes it as a bitmap file).
#pragma once

#include <cstdint>
#include <cstdio>

namespace kvr::tool {

// Whether this build writes PNG (with libdeflate, and ISA-L's igzip at the default level where
// it is, or stb_image_write where there is no libdeflate).
#if defined(KVR_HAVE_LIBDEFLATE) || defined(KVR_HAVE_STB)
inline constexpr bool kPngAvailable = true;
#else
inline constexpr bool kPngAvailable = false;
#endif

// Compression levels: 0 stores the rows as they are, 9 makes the smallest files. The default,
// 1, is the quickest that compresses (a photo to between a quarter and a half of its stored
// size); the levels above save another 5 to 15% of a photo at up to ten times the writing time.
inline constexpr int kFastestPngLevel = 0;
inline constexpr int kSmallestPngLevel = 9;
inline constexpr int kDefaultPngLevel = 1;

// The picture as the display shows the bitmap (false without PNG support, or when writing
// fails): 24-bit pixels read blue, green, red, 8-bit ones through their colour table (a grey PNG
// when the table is the grey ramp). `level` is from kFastestPngLevel to kSmallestPngLevel;
// `threads` share the filtering of the rows and, at the default level, their packing (0: those
// the system offers, up to four), and the file is the same for any count.
bool WritePng(const std::uint8_t* bitmap, std::FILE* file, int level = kDefaultPngLevel,
              int threads = 0);

}  // namespace kvr::tool
