/*
 * Builds small files in memory, patches some of their bytes, and checks what ReadChannelHeader
 * leaves in the context. A test fills a Parsed, makes its changes and then calls Parse, which
 * points the context at the bytes and reads the Y header. The chrominance test goes on to call
 * ReadChannelHeader on the same context.
 */
#include "codec/channel_header.h"

#include <gtest/gtest.h>

#include "codec/little_endian.h"
#include "testing/kvr_file_builder.h"

namespace kvr {

namespace {

using kvr::test::AssembleFile;
using kvr::test::ChannelBlock;
using kvr::test::UniformGreyHeader;
using kvr::test::UnitScaleHeader;

struct Parsed {
    std::vector<std::uint8_t> bytes;
    DecoderContext context{};
    bool result = false;
};

// The context keeps a pointer into bytes, so bytes must not be resized or replaced after this
// call.
void Parse(Parsed& parsed) {
    parsed.context.fileData = parsed.bytes.data();
    parsed.context.fileLength = parsed.bytes.size();
    parsed.result = ReadChannelHeader(parsed.context, Channel::Y);
}

TEST(ReadChannelHeader, ParsesTheCompleteGreyExample) {
    Parsed parsed{AssembleFile(UniformGreyHeader(), {ChannelBlock{}})};
    // 38 bytes before the band tables, 48 of numerators for four bands, 12 of restart offsets, 6
    // of sample offsets, 24 of denominators, 2 of extension length and 1 for the empty symbol
    // table.
    ASSERT_EQ(parsed.bytes.size(), 131u);
    Parse(parsed);
    const DecoderContext& c = parsed.context;
    ASSERT_TRUE(parsed.result);
    EXPECT_EQ(c.width, 4u);
    EXPECT_EQ(c.height, 4u);
    EXPECT_EQ(c.colourType, 61);
    EXPECT_EQ(c.levels, 1);
    EXPECT_EQ(c.bitsPerPixel, 8);
    EXPECT_EQ(c.channels[0].sampleOffset, 128);
    EXPECT_EQ(c.symbolCount, 0);
    EXPECT_EQ(c.endSymbol, 1);
    EXPECT_EQ(c.cursor, 131u);
}

TEST(ReadChannelHeader, ReadsVersionsTwoThreeToTwoFiveWhateverTheSeparatorAndRevision) {
    struct Case {
        std::uint8_t major, separator, minor, revision;
        bool accepted;
    };
    // The separator and revision vary freely among the accepted cases. 2.2 and 2.6 lie just
    // outside the accepted minor versions, while 1.5 has an accepted minor version and so tests
    // the major one alone.
    const Case cases[] = {
        {'2', '.', '3', 'a', true},  {'2', 'x', '4', 'q', true},  {'2', 0, '5', 0, true},
        {'2', '.', '6', 'a', false}, {'2', '.', '2', 'a', false}, {'3', '.', '0', 'a', false},
        {'1', '.', '5', 'a', false},
    };
    for (const Case& c : cases) {
        Parsed parsed{AssembleFile(UniformGreyHeader(), {ChannelBlock{}})};
        parsed.bytes[3] = c.major;
        parsed.bytes[4] = c.separator;
        parsed.bytes[5] = c.minor;
        parsed.bytes[6] = c.revision;
        Parse(parsed);
        EXPECT_EQ(parsed.result, c.accepted) << c.major << c.minor;
    }
    Parsed wrongLetters{AssembleFile(UniformGreyHeader(), {ChannelBlock{}})};
    wrongLetters.bytes[1] = 'N';
    Parse(wrongLetters);
    EXPECT_FALSE(wrongLetters.result);
}

// Gives the numerators values that tell channel and band apart, so a table read in the wrong order
// shows: channel 2, band 3 holds 203 and -203. Two levels make the seven bands, and the restart
// offsets are small enough for a two-byte field.
encoder::FileHeader DistinctValuesHeader(std::uint8_t minorVersion) {
    encoder::FileHeader header = UnitScaleHeader(minorVersion, 12, 8, 2, kColourTypeColour);
    for (int c = 0; c < kChannelCount; ++c) {
        encoder::ChannelHeader& channel = header.channels[c];
        channel.omittedLevels = static_cast<std::int16_t>(c);
        channel.sampleOffset = static_cast<std::int16_t>(-100 * c - 1);
        channel.restartOffset = 1000u + c;
        for (int band = 0; band < 7; ++band) {
            channel.posScaleNum[band] = static_cast<std::int16_t>(100 * c + band);
            channel.negScaleNum[band] = static_cast<std::int16_t>(-100 * c - band);
            channel.scaleDen[band] = static_cast<std::int16_t>(band + 1);
        }
    }
    header.reservedWord = -5;
    return header;
}

TEST(ReadChannelHeader, VersionsTwoThreeAndTwoFourDifferOnlyInFieldWidths) {
    Parsed v23{AssembleFile(DistinctValuesHeader('3'), {ChannelBlock{{7}, {}}, {}, {}})};
    Parsed v24{AssembleFile(DistinctValuesHeader('4'), {ChannelBlock{{7}, {}}, {}, {}})};
    Parse(v23);
    Parse(v24);
    ASSERT_TRUE(v23.result);
    ASSERT_TRUE(v24.result);
    // Band 0 takes 12 bytes, two 16-bit numerators for each of three channels. The tables start 6
    // bytes later in 2.4 because the three next offsets grow from 2 bytes to 4.
    EXPECT_EQ(LoadLE16(v23.bytes.data() + 32 + 12), 1);  // Y posScaleNum of band 1, at 32 in 2.3
    EXPECT_EQ(LoadLE16(v24.bytes.data() + 38 + 12), 1);  // at 38 in 2.4
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelParams& a = v23.context.channels[c];
        const ChannelParams& b = v24.context.channels[c];
        EXPECT_EQ(a.sampleOffset, b.sampleOffset);
        EXPECT_EQ(a.omittedLevels, b.omittedLevels);
        EXPECT_EQ(a.restartOffset, b.restartOffset);
        for (int band = 0; band < 7; ++band) {
            EXPECT_EQ(a.posScaleNum[band], b.posScaleNum[band]);
            EXPECT_EQ(a.negScaleNum[band], b.negScaleNum[band]);
            EXPECT_EQ(a.scaleDen[band], b.scaleDen[band]);
        }
    }
    EXPECT_EQ(v23.context.reservedWord, -5);
    EXPECT_EQ(v23.context.symbolCount, 1);
    EXPECT_EQ(v24.context.symbolValues[0], 7u);
}

TEST(ReadChannelHeader, FindsTheLuminanceTableByHeaderLengthOrAfterTheExtensionBlock) {
    encoder::FileHeader pointing = UniformGreyHeader();
    pointing.headerLength = 200;
    Parsed past{AssembleFile(pointing, {ChannelBlock{{42, 43}, {}}})};
    Parse(past);
    ASSERT_TRUE(past.result);
    EXPECT_EQ(past.context.symbolCount, 2);
    EXPECT_EQ(past.context.symbolValues[1], 43u);
    // The table starts at 8 + 200; its count byte and two values take the other 3.
    EXPECT_EQ(past.context.cursor, 8u + 200 + 3);

    encoder::FileHeader extended = UniformGreyHeader();
    // Were the extension not skipped, its first 9 would be read as the symbol count.
    extended.extension = {9, 9, 9, 9, 9};
    Parsed after{AssembleFile(extended, {ChannelBlock{{42}, {}}})};
    Parse(after);
    ASSERT_TRUE(after.result);
    EXPECT_EQ(after.context.extensionLength, 5);
    EXPECT_EQ(after.context.symbolCount, 1);
    EXPECT_EQ(after.context.symbolValues[0], 42u);
}

TEST(ReadChannelHeader, ZeroLevelsGiveOneBandOverTheWholePlane) {
    encoder::FileHeader header = UnitScaleHeader('5', 5, 3, 0, kColourTypeGrey);
    header.channels[0].scaleDen = {4};
    Parsed parsed{AssembleFile(header, {ChannelBlock{}})};
    Parse(parsed);
    ASSERT_TRUE(parsed.result);
    // With no levels there is nothing to halve, so even odd sizes need no padding.
    EXPECT_EQ(parsed.context.paddedWidth, 5u);
    EXPECT_EQ(parsed.context.paddedHeight, 3u);
    EXPECT_EQ(parsed.context.channels[0].scaleDen[0], 4);
}

TEST(ReadChannelHeader, RefusesSizesAndLevelsOutsideWhatTheDecoderHolds) {
    struct Case {
        std::uint16_t width, height, levels;
    };
    // The sizes 32768 and 65535 turn negative as signed 16-bit fields. A width of 2 at one level,
    // or 16 x 16 at four, would leave a low-pass band one sample wide. 4096 x 4096 at eleven
    // levels would still leave 2 x 2, as the accepted grey example does, so there the low-pass
    // size is not the reason.
    const Case cases[] = {{0, 4, 1},        {4, 0, 1},        {32768, 4, 1}, {4, 65535, 1},
                          {4096, 4096, 11}, {2048, 2048, 12}, {2, 8, 1},     {16, 16, 4}};
    for (const Case& c : cases) {
        Parsed parsed{AssembleFile(
            UnitScaleHeader('5', c.width, c.height, c.levels, kColourTypeGrey), {ChannelBlock{}})};
        Parse(parsed);
        EXPECT_FALSE(parsed.result) << c.width << " x " << c.height << ", " << c.levels;
    }
}

TEST(ReadChannelHeader, LimitsOmittedLevelsToTheLevelsThereAre) {
    encoder::FileHeader header = UnitScaleHeader('5', 16, 16, 2, kColourTypeColour);
    header.channels[0].omittedLevels = 7;
    header.channels[1].omittedLevels = -3;
    header.channels[2].omittedLevels = 1;
    Parsed parsed{AssembleFile(header, {ChannelBlock{}, {}, {}})};
    Parse(parsed);
    ASSERT_TRUE(parsed.result);
    // The stream decoder subtracts this from the level count: unlimited, 7 would give -5 coded
    // levels, and the -3 below would give 5.
    EXPECT_EQ(parsed.context.channels[0].omittedLevels, 2);
    EXPECT_EQ(parsed.context.channels[1].omittedLevels, 0);
    EXPECT_EQ(parsed.context.channels[2].omittedLevels, 1);
}

TEST(ReadChannelHeader, ChrominanceTablesAreReadWhereTheCursorStands) {
    Parsed parsed{AssembleFile(UniformGreyHeader(), {ChannelBlock{}})};
    // Added before Parse because the insertion may move the storage. The Y table ends at byte 131,
    // exactly where these three bytes begin.
    parsed.bytes.insert(parsed.bytes.end(), {2, 10, 20});
    Parse(parsed);
    ASSERT_TRUE(parsed.result);
    EXPECT_TRUE(ReadChannelHeader(parsed.context, Channel::I));
    EXPECT_EQ(parsed.context.symbolCount, 2);
    EXPECT_EQ(parsed.context.symbolValues[1], 20u);
    // A table beyond the end of the file reads as empty.
    parsed.context.cursor = 1u << 30;
    // An empty table is not an error, so the result is still true.
    EXPECT_TRUE(ReadChannelHeader(parsed.context, Channel::Q));
    EXPECT_EQ(parsed.context.symbolCount, 0);
}

}  // namespace

}  // namespace kvr
