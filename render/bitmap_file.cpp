/*
 * Writes a packed bitmap to an open file, first preparing the block in place so that header and
 * body agree.
 */
#include "render/bitmap_file.h"

#include "render/packed_bitmap.h"
#include "support/file_pieces.h"

namespace kvr {

bool WriteBitmapFile(std::uint8_t* bitmap, std::FILE* file) {
    PrepareBitmapForFile(bitmap);
    const auto header = BitmapFileHeader(bitmap);
    return std::fwrite(header.data(), header.size(), 1, file) == 1 &&
           WriteInPieces(file, bitmap, BitmapFileBodyBytes(bitmap));
}

}  // namespace kvr
