// Loading a delivered file into a packed bitmap: the whole of one decode, through the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_api.h"

namespace kvr {

// Reads the named file into `fileBuffer`, checks it and decodes it into `bitmapBuffer` as a
// packed bitmap (8 bits per pixel with its colour table, or 24) for the screen's depth. Both
// buffers are zero-filled blocks (platform/memory_blocks.h): the file buffer of at least the
// file's size, the bitmap buffer of at least the pixel-array size that ReadFileHeader reported
// plus 4096 bytes.
//
// With `palette` (the fixed palette) 8-bit output is mapped onto it; without, the image
// chooses its colours. `fileBitsPerPixel` is the depth that ReadFileHeader reported. With a
// window, each level of the image is drawn into it while decoding. Returns 0 on success and 1
// on any failure, having freed everything it allocated.
[[nodiscard]] std::int16_t LoadImageFile(const char* fileName, std::uint8_t* fileBuffer,
                                         std::uint8_t* bitmapBuffer, std::uint8_t* palette,
                                         std::int16_t fileBitsPerPixel, std::int32_t dither,
                                         HWND window);

// The same for a file whose `length` bytes are already at the start of `fileBuffer`.
[[nodiscard]] std::int16_t LoadImageBytes(std::uint8_t* fileBuffer, std::size_t length,
                                          std::uint8_t* bitmapBuffer, std::uint8_t* palette,
                                          std::int16_t fileBitsPerPixel, std::int32_t dither,
                                          HWND window);

}  // namespace kvr
