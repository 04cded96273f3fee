/*
 * Checks WritePng against two independent readers: a small chunk walker built on zlib's crc32, and
 * libpng. MakeBitmap builds a packed bitmap in memory, WrittenPng passes it through WritePng and a
 * temporary file, and the resulting bytes go to ChunkTypes and PixelsRead. The expected colours
 * come from ShownPixels, which works them out from the same bitmap without touching the writer.
 * One test covers each pixel kind at each level on a tiny picture, the other compares thread
 * counts on a large one.
 */
#include "tools/image_output.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render/packed_bitmap.h"

namespace kvr::tool {
namespace {

struct Shape {
    std::int32_t width;
    std::int32_t height;
};
constexpr Shape kSmall = {7, 5};  // rows of 21 and 7 bytes, padded in the bitmap

// A bitmap whose every byte differs from its neighbours, bottom row first as bitmaps keep them.
std::vector<std::uint8_t> MakeBitmap(std::uint16_t bits, bool greyRamp, Shape shape = kSmall) {
    const std::size_t width = static_cast<std::size_t>(shape.width);
    const std::size_t height = static_cast<std::size_t>(shape.height);
    // Rounds a row up to a multiple of four bytes: the 21 bytes of a 24-bit row become 24, the 7
    // of an 8-bit row become 8. The padding stays zero and must not turn up in the PNG.
    const std::size_t rowBytes = (width * bits / 8 + 3) & ~std::size_t{3};
    const std::size_t table = bits == 8 ? kColourTableBytes : 0;
    std::vector<std::uint8_t> bitmap(kInfoHeaderBytes + table + rowBytes * height);
    WriteInfoHeader(bitmap.data(), bits);
    SetBitmapSize(bitmap.data(), shape.width, shape.height);
    for (std::size_t i = 0; i < table / 4; ++i) {
        std::uint8_t* entry = bitmap.data() + kInfoHeaderBytes + 4 * i;
        // Without the ramp, blue falls while red rises and green goes at half speed, so entry 10
        // is blue 245, green 5, red 10. Swapped channels would then change the picture, which a
        // grey table could not show.
        entry[0] = static_cast<std::uint8_t>(greyRamp ? i : 255 - i);
        entry[1] = static_cast<std::uint8_t>(greyRamp ? i : i / 2);
        entry[2] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t* rows = bitmap.data() + kInfoHeaderBytes + table;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width * bits / 8; ++x)
            rows[y * rowBytes + x] = static_cast<std::uint8_t>(37 * y + 11 * x + (x * x) % 7);
    }
    return bitmap;
}

// What the display shows, top row first, as red, green, blue.
std::vector<std::uint8_t> ShownPixels(const std::vector<std::uint8_t>& bitmap,
                                      Shape shape = kSmall) {
    const bool indexed = BitmapBitCount(bitmap.data()) == 8;
    const std::uint8_t* table = bitmap.data() + kInfoHeaderBytes;
    const std::uint8_t* rows = table + (indexed ? kColourTableBytes : 0);
    const std::size_t height = static_cast<std::size_t>(shape.height);
    // The stride is taken from the header's pixel size, so it includes the padding that the column
    // loop below leaves out.
    const std::size_t rowBytes = BitmapPixelBytes(bitmap.data()) / height;
    std::vector<std::uint8_t> rgb;
    for (std::size_t y = height; y-- > 0;) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(shape.width); ++x) {
            const std::uint8_t* bgr =
                indexed ? table + 4 * rows[y * rowBytes + x] : rows + y * rowBytes + 3 * x;
            rgb.insert(rgb.end(), {bgr[2], bgr[1], bgr[0]});
        }
    }
    return rgb;
}

std::vector<std::uint8_t> WrittenPng(const std::vector<std::uint8_t>& bitmap, int level,
                                     int threads = 2) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_TRUE(WritePng(bitmap.data(), file, level, threads));
    // The file position after writing is the file's length, because writing began at the start of
    // an empty file.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

// PNG stores its numbers with the highest byte first: 00 00 00 0D is 13. Each shifted byte is
// widened first, as a byte of 0x80 or more shifted by 24 would not fit in an int.
std::uint32_t BigEndian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The chunk types in order, each one's checksum checked.
std::string ChunkTypes(const std::vector<std::uint8_t>& png) {
    std::string types;
    // Chunks start after the 8-byte signature. Each has 12 bytes around its data: length, type and
    // checksum, four bytes each. An IHDR of 13 data bytes at 8 thus puts the next chunk at 33.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t size = BigEndian(&png[at]);
        const std::uint8_t* type = &png[at + 4];
        // The checksum covers the type and the data but not the length, hence 4 + size bytes from
        // the type on.
        const auto crc = static_cast<std::uint32_t>(crc32(0, type, 4 + size));
        EXPECT_EQ(crc, BigEndian(&png[at + 8 + size])) << "chunk at " << at;
        types += std::string(type, type + 4) + " ";
        at += 12 + size;
    }
    return types;
}

// The pixels libpng reads from the file, as red, green, blue; none where it refuses it.
std::vector<std::uint8_t> PixelsRead(const std::vector<std::uint8_t>& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        ADD_FAILURE() << image.message;
        return {};
    }
    // Set before PNG_IMAGE_SIZE, which computes the buffer from the format. Asking for RGB makes
    // libpng expand palette and grey files too, so one comparison serves all the cases.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << image.message;
        return {};
    }
    return rgb;
}

struct Case {
    const char* name;
    std::uint16_t bits;
    bool greyRamp;
    // ChunkTypes puts a space after each type, so these strings end in one as well.
    const char* chunks;  // consecutive IDAT chunks counted once
};

TEST(WritePng, EveryChunkChecksOutAndLibpngReadsTheShownPixelsAtEveryLevel) {
    const Case cases[] = {
        {"24-bit", 24, false, "IHDR sRGB IDAT IEND "},
        {"palette", 8, false, "IHDR sRGB PLTE IDAT IEND "},
        {"grey ramp", 8, true, "IHDR sRGB IDAT IEND "},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bitmap = MakeBitmap(c.bits, c.greyRamp);
        for (int level = kFastestPngLevel; level <= kSmallestPngLevel; ++level) {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            const std::vector<std::uint8_t> png = WrittenPng(bitmap, level);
            EXPECT_EQ(ChunkTypes(png), c.chunks);
            EXPECT_EQ(PixelsRead(png), ShownPixels(bitmap));
        }
    }
}

// The default level packs the rows in pieces side by side: they make one stream, and the same
// file for any count of threads.
TEST(WritePng, RowsPackedInPiecesMakeOneStreamWhateverTheThreads) {
    // 701 * 3 * 600 is 1,261,800 bytes of pixels, against 1,048,576 in a MiB.
    constexpr Shape kLarge = {701, 600};  // more than 1 MiB of rows
    const std::vector<std::uint8_t> bitmap = MakeBitmap(24, false, kLarge);
    const std::vector<std::uint8_t> png = WrittenPng(bitmap, kDefaultPngLevel, 1);
    EXPECT_EQ(PixelsRead(png), ShownPixels(bitmap, kLarge));
    // Only the single-thread file is decoded; the others must equal it byte for byte, which covers
    // their pixels too.
    for (int threads : {3, 4}) EXPECT_EQ(WrittenPng(bitmap, kDefaultPngLevel, threads), png);
}

}  // namespace
}  // namespace kvr::tool
