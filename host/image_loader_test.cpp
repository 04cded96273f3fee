/*
 * Exercises LoadImageFile with .kvr files assembled in memory. Most tests go through LoadBytes,
 * which writes the bytes to a temporary folder, sizes the buffers from the file's header, runs the
 * load and copies the buffers and messages out before freeing them. The tests then read pixels and
 * header fields from the copied packed bitmap, or compare block counts to find leaks. The display
 * depth, message log and allocation failure counter live in standin and outlast a load, so whoever
 * changes the depth or the counter must put it back.
 */
#include "host/image_loader.h"

#include <gtest/gtest.h>

#include "codec/little_endian.h"
#include "host/file_header.h"
#include "platform/memory_blocks.h"
#include "render/packed_bitmap.h"
#include "render/palette_tables.h"
#include "support/temp_folder.h"
#include "testing/kvr_file_builder.h"

namespace kvr {

namespace {

using kvr::test::AssembleFile;
using kvr::test::ChannelBlock;
using kvr::test::CodeSequence;
using kvr::test::kEnd;

// The caller's side of one load: buffers sized as delivery sizes them, freed afterwards.
struct Load {
    // Starts at a value that is neither 0, a loaded image, nor 1, a refused one.
    std::int16_t result = -1;
    std::vector<std::uint8_t> bitmap;  // the bitmap block as the load left it
    // Holds the whole block, including the zeroed room behind the file, so a test can look past
    // the file's end.
    std::vector<std::uint8_t> fileBuffer;
    std::vector<standin::MessageBoxRecord> messages;
};

// A default setup is a 24-bit display without palette or dithering. Zero in bitsPerPixel or
// fileBufferBytes keeps the value LoadBytes works out itself.
struct LoadSetup {
    int displayBitsPerPixel = 24;
    const std::uint8_t* palette = nullptr;
    std::int32_t dither = 0;
    // Overrides for what ReadFileHeader reports, to play a file that changed since.
    std::int16_t bitsPerPixel = 0;
    std::size_t fileBufferBytes = 0;
};

Load LoadBytes(const std::vector<std::uint8_t>& bytes, const LoadSetup& setup = {}) {
    TempFolder dir;
    const std::string name = dir.Write("image.kvr", bytes);
    std::int32_t fileSize = 0, pixelBytes = 0;
    std::int16_t depth = 24;
    // A result of 0 means the header was refused. The sizes are then made up, so that
    // LoadImageFile still gets usable buffers and its own refusal can be tested.
    if (ReadFileHeader(name.c_str(), &fileSize, &pixelBytes, &depth) == 0) {
        fileSize = static_cast<std::int32_t>(bytes.size());
        pixelBytes = 64;
    }
    if (setup.bitsPerPixel != 0) depth = setup.bitsPerPixel;
    const std::size_t fileBytes = setup.fileBufferBytes != 0
                                      ? setup.fileBufferBytes
                                      : static_cast<std::size_t>(fileSize) + 2048;
    // The 4096 extra bytes cover the 40-byte header and the 256 four-byte colour entries, 1064
    // bytes together, with room to spare.
    const std::size_t bitmapBytes = static_cast<std::size_t>(pixelBytes) + 4096;
    auto* fileBuffer = static_cast<std::uint8_t*>(AllocZeroed(fileBytes));
    auto* bitmap = static_cast<std::uint8_t*>(AllocZeroed(bitmapBytes));
    std::uint8_t* palette = nullptr;
    if (setup.palette != nullptr) {
        palette = static_cast<std::uint8_t*>(AllocZeroed(kPaletteBytes));
        std::copy_n(setup.palette, kPaletteBytes, palette);
    }

    standin::SetDisplayBitsPerPixel(setup.displayBitsPerPixel);
    // Cleared after ReadFileHeader and just before the load, so the log holds the messages of
    // LoadImageFile alone.
    standin::ClearMessageBoxLog();
    Load load;
    load.result =
        LoadImageFile(name.c_str(), fileBuffer, bitmap, palette, depth, setup.dither, nullptr);
    load.messages = standin::MessageBoxLog();
    load.bitmap.assign(bitmap, bitmap + bitmapBytes);
    load.fileBuffer.assign(fileBuffer, fileBuffer + fileBytes);
    // Back to the depth that LoadSetup has by default, for tests that call LoadImageFile without
    // LoadBytes.
    standin::SetDisplayBitsPerPixel(24);
    FreeBlock(fileBuffer);
    FreeBlock(bitmap);
    FreeBlock(palette);
    return load;
}

std::vector<std::uint8_t> GreyExample() {
    return AssembleFile(kvr::test::UniformGreyHeader(), {ChannelBlock{}});
}

// For 8-bit bitmaps only: 24-bit ones have no colour table, and their pixels follow the header
// directly. The pointer is into the load's own vector and ends with it.
const std::uint8_t* Pixels8(const Load& load) {
    return load.bitmap.data() + kInfoHeaderBytes + kColourTableBytes;
}

TEST(LoadImageFile, TheGreyExampleBecomesAUniformGreyOnTheGreyRamp) {
    for (int display : {24, 8}) {
        const Load load = LoadBytes(GreyExample(), {.displayBitsPerPixel = display});
        ASSERT_EQ(load.result, 0) << display;
        const std::uint8_t* header = load.bitmap.data();
        EXPECT_EQ(LoadLE32(header), 40u);
        EXPECT_EQ(BitmapWidth(header), 4);
        EXPECT_EQ(BitmapHeight(header), 4);
        EXPECT_EQ(LoadLE16(header + kInfoPlanes), 1);
        EXPECT_EQ(BitmapBitCount(header), 8);
        // Rows of 4 one-byte pixels need no padding, so the 16 pixels lie next to each other.
        EXPECT_EQ(std::vector<std::uint8_t>(Pixels8(load), Pixels8(load) + 16),
                  std::vector<std::uint8_t>(16, 128));
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t* entry = header + kInfoHeaderBytes + 4 * i;
            EXPECT_EQ(std::vector<int>(entry, entry + 4), (std::vector<int>{i, i, i, 0})) << i;
        }
        EXPECT_TRUE(load.messages.empty());
    }
}

// A 4 x 4 colour image of one level whose low-pass bands carry the given Y, I and Q values.
std::vector<std::uint8_t> ColourFile(std::uint8_t version, int luma, int inPhase, int quadrature,
                                     std::int16_t chromaScale = 1) {
    encoder::FileHeader header = kvr::test::UnitScaleHeader(version, 4, 4, 1, kColourTypeColour);
    header.channels[0].sampleOffset = 0;
    // Only the first chrominance channel takes the scale; the second keeps the one from
    // UnitScaleHeader. The negative numerator mirrors the positive one.
    header.channels[1].posScaleNum[3] = chromaScale;
    header.channels[1].negScaleNum[3] = static_cast<std::int16_t>(-chromaScale);
    // Values are stored with 128 added, so 100 becomes 228 and -30 becomes 98. They must lie
    // between -128 and 127 to fit the byte.
    auto flat = [](int value) {
        return ChannelBlock{
            {static_cast<std::uint8_t>(value + 128)}, CodeSequence(1, {0, 0, 0, 0, kEnd}), {}};
    };
    return AssembleFile(header, {flat(luma), flat(inPhase), flat(quadrature)});
}

TEST(LoadImageFile, VersionTwoThreeStoresRedFirst) {
    // The same planes in both versions; only the order of the bytes differs.
    const Load v24 = LoadBytes(ColourFile('4', 100, 40, -30));
    const Load v23 = LoadBytes(ColourFile('3', 100, 40, -30));
    ASSERT_EQ(v24.result, 0);
    ASSERT_EQ(v23.result, 0);
    EXPECT_EQ(BitmapBitCount(v24.bitmap.data()), 24);
    const std::uint8_t* a = v24.bitmap.data() + kInfoHeaderBytes;
    const std::uint8_t* b = v23.bitmap.data() + kInfoHeaderBytes;
    // Red and blue must differ here, or the swapped comparison below would also hold for two files
    // of the same byte order.
    EXPECT_NE(a[0], a[2]);
    // Rows of 4 pixels take 12 bytes, already a multiple of 4, so the pointers can step through
    // all 16 pixels without skipping padding.
    for (int pixel = 0; pixel < 16; ++pixel, a += 3, b += 3) {
        EXPECT_EQ(a[0], b[2]);
        EXPECT_EQ(a[1], b[1]);
        EXPECT_EQ(a[2], b[0]);
    }
}

TEST(LoadImageFile, ChrominanceBeyondTheTablesIsClampedIntoThem) {
    // 100 x 100 = 10000 after scaling, far beyond the tables' 255.
    const Load wild = LoadBytes(ColourFile('5', 100, 100, 0, 100));
    const Load edge = LoadBytes(ColourFile('5', 100, 127, 0, 8));  // 127 x 8 / 2 = 508 > 255 too
    ASSERT_EQ(wild.result, 0);
    ASSERT_EQ(edge.result, 0);
    // Bytes 40 to 88 are the 16 three-byte pixels. They match because both files have the same
    // luminance and both chrominance values end at the same limit.
    EXPECT_EQ(std::vector<std::uint8_t>(wild.bitmap.begin() + 40, wild.bitmap.begin() + 88),
              std::vector<std::uint8_t>(edge.bitmap.begin() + 40, edge.bitmap.begin() + 88));
}

TEST(LoadImageFile, GreyFilesOfEveryVersionBecomeEightBitImages) {
    for (std::uint8_t version : {'3', '4', '5'}) {
        // A width of 5 makes each 8-bit row 8 bytes long, which brings the row padding into the
        // test.
        encoder::FileHeader header = kvr::test::UnitScaleHeader(version, 5, 3, 1, kColourTypeGrey);
        // The default block adds nothing to the samples, so the offset alone is the expected pixel
        // value.
        header.channels[0].sampleOffset = 10;
        const Load load = LoadBytes(AssembleFile(header, {ChannelBlock{}}));
        ASSERT_EQ(load.result, 0) << version;
        EXPECT_EQ(BitmapBitCount(load.bitmap.data()), 8) << version;
        EXPECT_EQ(Pixels8(load)[4], 10) << version;
        EXPECT_EQ(Pixels8(load)[8], 10) << version;  // second row after 3 alignment bytes
    }
}

TEST(LoadImageFile, AnUnknownColourTypeDecodesLuminanceIntoColourRows) {
    // 622 is neither the grey nor the colour type. The load reports it in a message but still
    // succeeds, with one channel block supplied.
    encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 5, 3, 1, 622);
    header.channels[0].sampleOffset = 90;
    const Load load = LoadBytes(AssembleFile(header, {ChannelBlock{}}));
    ASSERT_EQ(load.result, 0);
    ASSERT_FALSE(load.messages.empty());
    EXPECT_EQ(load.messages[0].caption, "DEBUG");
    EXPECT_EQ(BitmapBitCount(load.bitmap.data()), 24);
    const std::uint8_t* pixels = load.bitmap.data() + kInfoHeaderBytes;
    // Rows of 15 bytes padded to 16: the second row starts at 16 and the padding stays 0.
    EXPECT_EQ(pixels[14], 90);
    EXPECT_EQ(pixels[15], 0);
    EXPECT_EQ(pixels[16], 90);
}

TEST(LoadImageFile, AFileThatNoLongerPassesTheHeaderCheckStopsAfterItsMessage) {
    std::vector<std::uint8_t> file = GreyExample();
    // One halving already brings 4 x 4 down to 2 x 2, the smallest coarsest level allowed.
    StoreLE16(file.data() + 36, 9);  // 9 levels on a 4 x 4 image
    // Counted before LoadBytes allocates, so the later comparison covers the helper's buffers as
    // well as the loader's.
    const std::size_t before = standin::LiveGlobalBlocks();
    const Load load = LoadBytes(file);
    EXPECT_EQ(load.result, 1);
    ASSERT_EQ(load.messages.size(), 1u);
    EXPECT_EQ(load.messages[0].text, "Image Info failed");
    EXPECT_EQ(load.messages[0].caption, "testing");
    EXPECT_EQ(standin::LiveGlobalBlocks(), before);
}

TEST(LoadImageFile, RefusesAFileThatOutgrewOrChangedSinceItsHeaderWasRead) {
    const std::vector<std::uint8_t> file = GreyExample();
    // The limit is exact: a buffer one byte short is refused, and one of just the file's size is
    // enough.
    EXPECT_EQ(LoadBytes(file, {.fileBufferBytes = file.size() - 1}).result, 1);
    EXPECT_EQ(LoadBytes(file, {.fileBufferBytes = file.size()}).result, 0);
    // The file is grey, so its own depth is 8 and the 24 passed in contradicts it.
    EXPECT_EQ(LoadBytes(file, {.bitsPerPixel = 24}).result, 1);
}

TEST(LoadImageFile, ReadsFilesInPiecesOfAtMost64000Bytes) {
    // One full piece, one piece and a byte, then two pieces and a byte.
    for (std::size_t size : {64000u, 64001u, 128001u}) {
        std::vector<std::uint8_t> file = GreyExample();
        // The filler goes behind the image's own data, so the file reaches the wanted length and
        // still decodes.
        for (std::size_t i = file.size(); i < size; ++i)
            file.push_back(static_cast<std::uint8_t>(i * 7));
        const Load load = LoadBytes(file);
        ASSERT_EQ(load.result, 0) << size;
        EXPECT_TRUE(std::equal(file.begin(), file.end(), load.fileBuffer.begin())) << size;
        // Still zero from the allocation: the last, shorter piece wrote nothing past the file's
        // end.
        EXPECT_EQ(load.fileBuffer[size], 0) << size;
    }
}

TEST(LoadImageFile, EveryAllocationFailureFreesWhatTheLoadTook) {
    const std::vector<std::uint8_t> files[] = {GreyExample(), ColourFile('5', 10, 20, 30)};
    for (const auto& file : files) {
        // Lets 0, then 1, then 2 allocations succeed before one fails, until the load gets
        // through. Each allocation the load makes is thus the failing one once.
        for (int successes = 0;; ++successes) {
            TempFolder dir;
            const std::string name = dir.Write("image.kvr", file);
            auto* fileBuffer = static_cast<std::uint8_t*>(AllocZeroed(file.size() + 2048));
            auto* bitmap = static_cast<std::uint8_t*>(AllocZeroed(64 + 4096));
            // Taken after the two caller's buffers, which the load must leave alone.
            const std::size_t before = standin::LiveGlobalBlocks();
            // Byte 34 tells the colour type. A depth that disagreed with it would be refused every
            // time, and the loop would never see a success.
            const std::int16_t depth = file[34] == kColourTypeGrey ? 8 : 24;
            standin::FailGlobalAllocAfter(successes);
            const std::int16_t result =
                LoadImageFile(name.c_str(), fileBuffer, bitmap, nullptr, depth, 0, nullptr);
            // Turns the failures off again, or the next round's own buffers could not be
            // allocated.
            standin::FailGlobalAllocAfter(-1);
            EXPECT_EQ(standin::LiveGlobalBlocks(), before) << successes;
            FreeBlock(fileBuffer);
            FreeBlock(bitmap);
            if (result == 0) break;
            // Ends the test if the load keeps failing for another reason than memory.
            ASSERT_LT(successes, 100);
        }
    }
}

TEST(LoadImageFile, RefusesMissingBuffersAndFiles) {
    // One block can serve as both buffers, since no picture is decoded here.
    auto* block = static_cast<std::uint8_t*>(AllocZeroed(8192));
    const std::size_t before = standin::LiveGlobalBlocks();
    EXPECT_EQ(LoadImageFile("no/such/file.kvr", block, block, nullptr, 8, 0, nullptr), 1);
    EXPECT_EQ(LoadImageFile("no/such/file.kvr", nullptr, block, nullptr, 8, 0, nullptr), 1);
    EXPECT_EQ(LoadImageFile("no/such/file.kvr", block, nullptr, nullptr, 8, 0, nullptr), 1);
    EXPECT_EQ(standin::LiveGlobalBlocks(), before);
    FreeBlock(block);
}

}  // namespace

}  // namespace kvr
