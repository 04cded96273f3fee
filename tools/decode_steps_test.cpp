#include "tools/decode_steps.h"

#include <gtest/gtest.h>

#include "codec/little_endian.h"
#include "platform/win_api.h"
#include "render/packed_bitmap.h"
#include "testing/kvr_file_builder.h"
#include "testing/temp_dir.h"

namespace {

using kvrtest::AssembleFile;
using kvrtest::ChannelBlock;

constexpr const char* kNotAnImage = "This is not a valid image file.";
constexpr const char* kDecodeFailed = "Decompression failed, possibly low on memory.";

std::vector<std::uint8_t> Grey(std::uint16_t width, std::uint16_t height, std::uint16_t levels) {
    encoder::FileHeader header =
        kvrtest::UnitScaleHeader('5', width, height, levels, kColourTypeGrey);
    header.channels[0].sampleOffset = 128;
    return AssembleFile(header,
                        {ChannelBlock{{129}, kvrtest::CodeSequence(1, {0, 0, kvrtest::kEnd}), {}}});
}

std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> file, std::size_t offset,
                                  std::uint32_t value, int bytes) {
    if (bytes == 2) {
        StoreLE16(file.data() + offset, value);
    } else {
        StoreLE32(file.data() + offset, value);
    }
    return file;
}

std::vector<std::uint8_t> PatchedByte(std::vector<std::uint8_t> file, std::size_t offset,
                                      std::uint8_t value) {
    file[offset] = value;
    return file;
}

struct Outcome {
    bool decoded;
    std::vector<std::string> messages;  // "caption: text"
    std::size_t leakedBlocks;
};

Outcome Decode(const std::vector<std::uint8_t>& file) {
    kvrtest::TempDir dir;
    const std::string name = dir.Write("image.kvr", file);
    standin::ClearMessageBoxLog();
    const std::size_t before = standin::LiveGlobalBlocks();
    Outcome outcome{};
    {
        kvrtool::DecodedFile decoded;
        outcome.decoded = kvrtool::DecodeFile(name.c_str(), {}, decoded);
    }
    outcome.leakedBlocks = standin::LiveGlobalBlocks() - before;
    for (const auto& box : standin::MessageBoxLog())
        outcome.messages.push_back(box.caption + ": " + box.text);
    return outcome;
}

TEST(DecodeFile, MalformedFilesAreRefusedWithTheSystemsMessage) {
    const std::vector<std::uint8_t> good = Grey(8, 8, 2);
    const std::string notAnImage = std::string("Warning!: ") + kNotAnImage;
    const std::string decodeFailed = std::string("Warning!: ") + kDecodeFailed;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"empty", {}, {notAnImage}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, {notAnImage}},
        {"cut after the version", {good.begin(), good.begin() + 6}, {notAnImage}},
        {"cut before the colour type", {good.begin(), good.begin() + 34}, {notAnImage}},
        {"version 2.6", PatchedByte(good, 5, '6'), {notAnImage}},
        {"width 0", Patched(good, 16, 0, 2), {notAnImage}},
        {"height 0", Patched(good, 18, 0, 2), {notAnImage}},
        {"width 32768", Patched(good, 16, 32768, 2), {notAnImage}},
        {"height 65535", Patched(good, 18, 65535, 2), {notAnImage}},
        {"11 levels",
         Patched(Grey(4096, 4096, 1), 36, 11, 2),
         {"testing: Image Info failed", decodeFailed}},
        {"12 levels",
         Patched(Grey(4096, 4096, 1), 36, 12, 2),
         {"testing: Image Info failed", decodeFailed}},
        {"a coarsest level of 1 x 1",
         Patched(good, 36, 3, 2),
         {"testing: Image Info failed", decodeFailed}},
        {"a coarsest level of 2 x 1", Grey(16, 8, 3), {"testing: Image Info failed", decodeFailed}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Decode(c.file);
        EXPECT_FALSE(outcome.decoded) << c.name;
        EXPECT_EQ(outcome.messages, c.messages) << c.name;
        EXPECT_EQ(outcome.leakedBlocks, 0u) << c.name;
    }
}

TEST(DecodeFile, OffsetsOutsideTheFileGiveADefinedPicture) {
    encoder::FileHeader header = kvrtest::UnitScaleHeader('5', 8, 8, 2, kColourTypeColour);
    const ChannelBlock block{{129}, kvrtest::CodeSequence(1, {0, 0, 0, 0, 0, kvrtest::kEnd}), {}};
    const std::vector<std::uint8_t> good = AssembleFile(header, {block, block, block});
    const std::size_t restarts = 38 + 12 * 7;  // after band table A
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    const Case cases[] = {
        {"header length past the file", Patched(good, 14, 60000, 2)},
        {"header length into the header", Patched(good, 14, 3, 2)},
        {"next offset past the file", Patched(good, 22, 0xFFFFFFFF, 4)},
        {"next offset at itself", Patched(good, 26, 26, 4)},
        {"restart offset past the file", Patched(good, restarts, 0x7FFFFFFF, 4)},
        {"restart offset before the data", Patched(good, restarts + 4, 1, 4)},
        {"extension longer than the file", Patched(good, restarts + 12 + 6 + 42, 65535, 2)},
        {"cut inside the band tables", {good.begin(), good.begin() + 60}},
        {"coding mark other than Z", PatchedByte(good, 7, 'Y')},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Decode(c.file);
        EXPECT_TRUE(outcome.decoded) << c.name;
        EXPECT_TRUE(outcome.messages.empty()) << c.name;
        EXPECT_EQ(outcome.leakedBlocks, 0u) << c.name;
    }
}

TEST(DecodeFile, GreyImagesAreNeverDitheredAndGetTheirOwnColours) {
    kvrtest::TempDir dir;
    const std::string name = dir.Write("grey.kvr", Grey(8, 8, 2));
    kvrtool::DecodedFile decoded;
    ASSERT_TRUE(kvrtool::DecodeFile(name.c_str(), {}, decoded));
    EXPECT_EQ(decoded.fileSize, static_cast<std::int32_t>(Grey(8, 8, 2).size()));
    EXPECT_EQ(decoded.bitmapSize, 64);
    EXPECT_EQ(decoded.originalBpp, 8);
    EXPECT_EQ(BitmapBitCount(decoded.bitmap), 8);
    EXPECT_NE(decoded.colorTable, nullptr);
}

}  // namespace
