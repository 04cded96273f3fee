// The packed device-independent bitmap that decoding produces: a 40-byte information header,
// 256 colour-table entries (blue, green, red, 0) when it has 8 bits per pixel, then the pixel
// rows bottom-up, each padded to a multiple of 4 bytes. Saved with a 14-byte file header in
// front, it is a Windows bitmap file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvr {

inline constexpr std::size_t kInfoHeaderBytes = 40;
inline constexpr std::size_t kColourTableBytes = 1024;
inline constexpr std::size_t kFileHeaderBytes = 14;
inline constexpr std::uint16_t kBitmapFileType = 0x4D42;  // "BM"

// Offsets of the information header's members.
inline constexpr std::size_t kInfoWidth = 4;
inline constexpr std::size_t kInfoHeight = 8;
inline constexpr std::size_t kInfoPlanes = 12;
inline constexpr std::size_t kInfoBitCount = 14;
inline constexpr std::size_t kInfoColoursUsed = 32;
inline constexpr std::size_t kInfoColoursImportant = 36;

// Writes a 40-byte header: one plane, no compression, no image size or resolution, no colour
// counts; the width and height are 0 until SetBitmapSize.
void WriteInfoHeader(std::uint8_t* header, std::uint16_t bitsPerPixel);
void SetBitmapSize(std::uint8_t* header, std::int32_t width, std::int32_t height);

std::int32_t BitmapWidth(const std::uint8_t* header);
std::int32_t BitmapHeight(const std::uint8_t* header);
std::uint16_t BitmapBitCount(const std::uint8_t* header);

// Bytes of the pixel rows of a 40-byte-header bitmap, rows padded to a multiple of 4 bytes.
std::size_t BitmapPixelBytes(const std::uint8_t* header);

// The bitmap file form: the bitmap's colour counts are set to 256 when it has 8 bits per
// pixel; the file is the 14-byte file header followed by the block's first
// BitmapFileBodyBytes bytes exactly as they are in memory.
void PrepareBitmapForFile(std::uint8_t* block);
std::array<std::uint8_t, kFileHeaderBytes> BitmapFileHeader(const std::uint8_t* block);
std::size_t BitmapFileBodyBytes(const std::uint8_t* block);

}  // namespace kvr
