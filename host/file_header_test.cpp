/*
 * Exercises ReadFileHeader on small files assembled in memory and written to a temporary folder.
 * Accepted files are compared with sizes and depths worked out by hand, an unknown colour type is
 * checked through the log of message boxes, and refusals come mostly from a good file with one
 * field patched or its end cut off.
 */
#include "host/file_header.h"

#include <gtest/gtest.h>

#include "codec/little_endian.h"
#include "platform/win_api.h"
#include "support/temp_folder.h"
#include "testing/kvr_file_builder.h"

namespace kvr {

namespace {

using kvr::test::AssembleFile;
using kvr::test::ChannelBlock;
using kvr::test::UnitScaleHeader;

struct HeaderResult {
    int accepted;
    // No accepted file yields -1, so an output that was never written stands out.
    std::int32_t fileSize = -1, pixelBytes = -1;
    std::int16_t bitsPerPixel = -1;
};

HeaderResult ReadHeaderOf(const std::vector<std::uint8_t>& bytes) {
    TempFolder dir;
    HeaderResult result{};
    // The path is used within one expression, so even a temporary string lasts until
    // ReadFileHeader returns.
    result.accepted = ReadFileHeader(dir.Write("image.kvr", bytes).c_str(), &result.fileSize,
                                     &result.pixelBytes, &result.bitsPerPixel);
    return result;
}

// The version is the minor digit as a character, such as '5'. Three channel blocks follow whatever
// the colour type, since the header check does not read that far.
std::vector<std::uint8_t> FileOf(std::uint8_t version, std::uint16_t width, std::uint16_t height,
                                 std::uint16_t colourType) {
    return AssembleFile(UnitScaleHeader(version, width, height, 1, colourType),
                        {ChannelBlock{}, {}, {}});
}

TEST(ReadFileHeader, ReportsSizesAndDepthOfAcceptableFiles) {
    const HeaderResult example =
        ReadHeaderOf(AssembleFile(kvr::test::UniformGreyHeader(), {ChannelBlock{}}));
    EXPECT_EQ(example.accepted, 1);
    // The file size counts everything on disk, channel block included, while the pixel bytes cover
    // only the decoded picture.
    EXPECT_EQ(example.fileSize, 131);
    EXPECT_EQ(example.pixelBytes, 16);
    EXPECT_EQ(example.bitsPerPixel, 8);

    struct Case {
        std::uint8_t version;
        std::uint16_t width, height, colourType;
        std::int32_t pixelBytes;
        std::int16_t bitsPerPixel;
    };
    // Width 5 makes the row padding visible at both depths: 15 colour bytes become 16, times 3
    // rows is 48; 5 grey bytes become 8, times 3 is 24.
    const Case cases[] = {
        {'5', 5, 3, kColourTypeColour, 48, 24},
        {'4', 5, 3, kColourTypeColour, 48, 24},
        {'3', 5, 3, kColourTypeColour, 48, 24},
        {'5', 5, 3, kColourTypeGrey, 24, 8},
        // The colour type is read for versions 2.3 and 2.4 too.
        {'4', 5, 3, kColourTypeGrey, 24, 8},
        {'3', 5, 3, kColourTypeGrey, 24, 8},
    };
    for (const Case& c : cases) {
        const HeaderResult result =
            ReadHeaderOf(FileOf(c.version, c.width, c.height, c.colourType));
        EXPECT_EQ(result.accepted, 1) << c.version;
        EXPECT_EQ(result.pixelBytes, c.pixelBytes) << c.version << " " << c.colourType;
        EXPECT_EQ(result.bitsPerPixel, c.bitsPerPixel) << c.version << " " << c.colourType;
    }
}

TEST(ReadFileHeader, AnnouncesAnUnknownColourTypeAndTakesItAsColour) {
    // The log outlives a single test, so boxes left by earlier ones would upset the count below.
    standin::ClearMessageBoxLog();
    const HeaderResult result = ReadHeaderOf(FileOf('5', 4, 4, 622));
    EXPECT_EQ(result.accepted, 1);
    EXPECT_EQ(result.bitsPerPixel, 24);
    // ASSERT ends the test here on a wrong count, before an empty log could be indexed.
    ASSERT_EQ(standin::MessageBoxLog().size(), 1u);
    EXPECT_EQ(standin::MessageBoxLog()[0].text, "Color Type unknown, setting bpp to 24!!!");
    EXPECT_EQ(standin::MessageBoxLog()[0].caption, "DEBUG");
    EXPECT_EQ(standin::MessageBoxLog()[0].type, MB_OK);
}

TEST(ReadFileHeader, RefusesWhatIsNotAnImageItCanDecode) {
    const std::vector<std::uint8_t> good = FileOf('5', 4, 4, kColourTypeColour);
    // Works on a fresh copy each time, so patches do not add up. The patch must fit inside the
    // file, as std::copy does not check.
    auto patched = [&](std::size_t offset, std::vector<std::uint8_t> bytes) {
        std::vector<std::uint8_t> file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(offset));
        return file;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    // The cuts and values sit close to the limits: 5 bytes is one short of the first read, 17
    // holds one of the four dimension bytes, and 0x00 0x80 is 32768, one above the largest height.
    // In the last case each side is a valid 32767 and only their product is too large; the pixel
    // limit may refuse it first, which also gives 0.
    const Case cases[] = {
        {"five bytes", {good.begin(), good.begin() + 5}},
        {"other letters", patched(0, {'Q', 'M', 'S'})},
        {"version 2.6", patched(5, {'6'})},
        {"version 1.5", patched(3, {'1'})},
        {"no size fields", {good.begin(), good.begin() + 17}},
        {"no colour type", {good.begin(), good.begin() + 35}},
        {"width 0", patched(16, {0, 0})},
        {"height 32768", patched(18, {0x00, 0x80})},
        {"width 65535", patched(16, {0xFF, 0xFF})},
        {"a pixel array beyond 2 GiB", patched(16, {0xFF, 0x7F, 0xFF, 0x7F})},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadHeaderOf(c.file).accepted, 0) << c.name;

    std::int32_t size = 0, pixels = 0;
    std::int16_t depth = 0;
    // A missing file fails at opening, before its size is asked for.
    EXPECT_EQ(ReadFileHeader("no/such/file.kvr", &size, &pixels, &depth), 0);
}

}  // namespace

}  // namespace kvr
