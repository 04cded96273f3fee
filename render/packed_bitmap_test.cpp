/*
 * Checks the file form of one 24-bit and one 8-bit bitmap. Each case writes the header, sets the
 * size and prepares the block, in that order, then compares the stored fields with expected
 * values.
 */
#include "render/packed_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/little_endian.h"

namespace kvr {

namespace {

TEST(PackedBitmap, FileFormOfBothDepths) {
    struct Case {
        std::uint16_t bitsPerPixel;
        std::int32_t width, height;
        std::uint32_t dataOffset, fileSize, coloursUsed;
    };
    // The offsets are 14 + 40 = 54 and 54 + 4 * 256 = 1078, which makes files of 138 and 1134
    // bytes.
    const Case cases[] = {
        {24, 3, 7, 54, 54 + 12 * 7, 0},      // rows of 9 bytes padded by 3
        {8, 5, 7, 1078, 1078 + 8 * 7, 256},  // rows of 5 bytes padded by 3
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> block(kInfoHeaderBytes + kColourTableBytes + 200, 0);
        WriteInfoHeader(block.data(), c.bitsPerPixel);
        SetBitmapSize(block.data(), c.width, c.height);
        PrepareBitmapForFile(block.data());
        const auto header = BitmapFileHeader(block.data());
        EXPECT_EQ(LoadLE16(header.data()), 0x4D42);
        EXPECT_EQ(LoadLE32(header.data() + 2), c.fileSize);
        EXPECT_EQ(LoadLE32(header.data() + 6), 0u);
        EXPECT_EQ(LoadLE32(header.data() + 10), c.dataOffset);
        // The body length is summed separately from the size stored in the file header, so the two
        // must be shown to agree.
        EXPECT_EQ(kFileHeaderBytes + BitmapFileBodyBytes(block.data()), c.fileSize);
        EXPECT_EQ(LoadLE32(block.data() + kInfoColoursUsed), c.coloursUsed);
        EXPECT_EQ(LoadLE32(block.data() + kInfoColoursImportant), c.coloursUsed);
        EXPECT_EQ(LoadLE32(block.data()), 40u);
        EXPECT_EQ(LoadLE16(block.data() + kInfoPlanes), 1);
    }
}

}  // namespace

}  // namespace kvr
