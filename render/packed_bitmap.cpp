/*
 * Reads and writes header fields straight in the block's bytes, little-endian. A header is written
 * first and sized next, and byte counts are worked out from its fields on each call.
 * PrepareBitmapForFile must come before the two functions that describe the file, since both take
 * the colour table's length from the colours-used field.
 */
#include "render/packed_bitmap.h"

#include <algorithm>

#include "codec/image_geometry.h"
#include "codec/little_endian.h"

namespace kvr {

void WriteInfoHeader(std::uint8_t* header, std::uint16_t bitsPerPixel) {
    std::fill_n(header, kInfoHeaderBytes, std::uint8_t{0});
    StoreLE32(header, kInfoHeaderBytes);
    StoreLE16(header + kInfoPlanes, 1);
    StoreLE16(header + kInfoBitCount, bitsPerPixel);
}

void SetBitmapSize(std::uint8_t* header, std::int32_t width, std::int32_t height) {
    StoreLE32(header + kInfoWidth, static_cast<std::uint32_t>(width));
    StoreLE32(header + kInfoHeight, static_cast<std::uint32_t>(height));
}

std::int32_t BitmapWidth(const std::uint8_t* header) {
    return static_cast<std::int32_t>(LoadLE32(header + kInfoWidth));
}

std::int32_t BitmapHeight(const std::uint8_t* header) {
    return static_cast<std::int32_t>(LoadLE32(header + kInfoHeight));
}

std::uint16_t BitmapBitCount(const std::uint8_t* header) {
    return LoadLE16(header + kInfoBitCount);
}

std::size_t BitmapPixelBytes(const std::uint8_t* header) {
    return static_cast<std::size_t>(PixelArrayBytes(
        LoadLE32(header + kInfoWidth), LoadLE32(header + kInfoHeight), BitmapBitCount(header)));
}

void PrepareBitmapForFile(std::uint8_t* block) {
    // Other depths keep the count they have, 0 after WriteInfoHeader, so no table is counted for
    // them.
    if (BitmapBitCount(block) != 8) return;
    StoreLE32(block + kInfoColoursUsed, 256);
    StoreLE32(block + kInfoColoursImportant, 256);
}

std::size_t BitmapFileBodyBytes(const std::uint8_t* block) {
    return kInfoHeaderBytes + 4 * std::size_t{LoadLE32(block + kInfoColoursUsed)} +
           BitmapPixelBytes(block);
}

std::array<std::uint8_t, kFileHeaderBytes> BitmapFileHeader(const std::uint8_t* block) {
    // With 8 bits per pixel this is 14 + 40 + 4 * 256 = 1078; were the count still 0, it would be
    // 54, where the colour table starts.
    const std::uint32_t dataOffset = static_cast<std::uint32_t>(
        kFileHeaderBytes + kInfoHeaderBytes + 4 * std::size_t{LoadLE32(block + kInfoColoursUsed)});
    // Bytes 6 to 9 are not stored below and stay 0 from this initialisation.
    std::array<std::uint8_t, kFileHeaderBytes> header{};
    StoreLE16(header.data(), kBitmapFileType);
    StoreLE32(header.data() + 2, dataOffset + static_cast<std::uint32_t>(BitmapPixelBytes(block)));
    StoreLE32(header.data() + 10, dataOffset);
    return header;
}

}  // namespace kvr
