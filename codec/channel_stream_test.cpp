#include "codec/channel_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "codec/band_layout.h"
#include "codec/channel_header.h"
#include "testing/kvr_file_builder.h"

namespace kvr {

namespace {

using kvr::test::kEnd;

// Table positions of the values used below.
enum Position { kZero, kOne, kTwo, kMinusThree, kRoot, kSeven };
const std::vector<std::uint8_t> kTable = {128, 129, 130, 125, 1, 135};

struct ChannelCase {
    std::vector<int> sequence = {};
    std::vector<int> restart = {};  // a second segment when not empty
};

struct Decoded {
    std::vector<std::int16_t> plane;
    std::uint32_t width = 0;
    std::uint64_t cursor = 0;
    std::int16_t at(std::uint32_t r, std::uint32_t c) const { return plane[r * width + c]; }
};

Decoded DecodeLuminance(const encoder::FileHeader& header, const ChannelCase& channel) {
    kvr::test::ChannelBlock block{kTable, kvr::test::CodeSequence(6, channel.sequence), {}};
    if (!channel.restart.empty()) block.restart = kvr::test::CodeSequence(6, channel.restart);
    const std::vector<std::uint8_t> file = kvr::test::AssembleFile(header, {block, {}, {}});
    DecoderContext context{};
    context.fileData = file.data();
    context.fileLength = file.size();
    EXPECT_TRUE(ReadChannelHeader(context, Channel::Y));
    Decoded decoded;
    decoded.plane.assign(static_cast<std::size_t>(context.paddedArea), 0);
    decoded.width = context.paddedWidth;
    context.planeY = decoded.plane.data();
    DecodeChannelStream(context, Channel::Y);
    decoded.cursor = context.cursor;
    return decoded;
}

// The scan of an 8 x 8 plane with two levels, band by band: rows, columns, band index.
struct Rect {
    std::uint32_t top, left, rows, columns;
    int band;
};
const Rect kScanOfTwoLevels[] = {
    {0, 0, 2, 2, 6}, {0, 2, 2, 2, 4}, {2, 0, 2, 2, 3}, {2, 2, 2, 2, 5},
    {0, 4, 4, 4, 1}, {4, 0, 4, 4, 0}, {4, 4, 4, 4, 2},
};

TEST(BandLayout, TwoLevelsOnAnEightByEightPlane) {
    const BandRect lowPass = LowPassBandRect(2, 8, 8);
    EXPECT_EQ((Rect{lowPass.top, lowPass.left, lowPass.rows, lowPass.columns, lowPass.index}.band),
              6);
    int i = 1;
    for (int level = 0; level < 2; ++level) {
        for (DetailBand band : kDetailBandOrder) {
            const BandRect rect = DetailBandRect(2, 8, 8, level, band);
            const Rect& expected = kScanOfTwoLevels[i++];
            EXPECT_EQ(rect.top, expected.top);
            EXPECT_EQ(rect.left, expected.left);
            EXPECT_EQ(rect.rows, expected.rows);
            EXPECT_EQ(rect.columns, expected.columns);
            EXPECT_EQ(rect.index, expected.band);
        }
    }
}

TEST(DecodeChannelStream, ScansTheBandsInOrderWithEachBandsScale) {
    // Band b scales by b + 1, so every position holds 1 x (band + 1) after decoding ones.
    encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 8, 8, 2, kColourTypeColour);
    for (int band = 0; band < 7; ++band)
        header.channels[0].posScaleNum[band] = static_cast<std::int16_t>(band + 1);
    const Decoded decoded = DecodeLuminance(header, {std::vector<int>(64, kOne)});
    for (const Rect& rect : kScanOfTwoLevels) {
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                EXPECT_EQ(decoded.at(r, c), rect.band + 1) << r << ", " << c;
            }
        }
    }
}

TEST(MarkZeroTree, MarksTheDescendantsInTheCodedLevels) {
    DecoderContext context{};
    context.paddedWidth = 8;
    context.paddedHeight = 8;
    std::vector<std::int16_t> plane(64, 0);
    MarkZeroTree(context, plane.data(), 0, 2, 1, kZeroTreeMarker, 2);
    for (std::uint32_t r = 0; r < 8; ++r) {
        for (std::uint32_t c = 0; c < 8; ++c) {
            const bool child = r < 2 && c >= 4 && c < 6;
            EXPECT_EQ(plane[r * 8 + c], child ? kZeroTreeMarker : 0) << r << ", " << c;
        }
    }
    std::fill(plane.begin(), plane.end(), 0);
    MarkZeroTree(context, plane.data(), 0, 2, 1, kZeroTreeMarker, 1);  // finest level omitted
    EXPECT_EQ(std::count(plane.begin(), plane.end(), 0), 64);
}

TEST(DecodeChannelStream, ZeroTreeDescendantsTakeNoSymbolsAndStayZero) {
    // Root at (0, 2); its children (0..1, 4..5) are skipped, so 60 symbols fill the plane.
    std::vector<int> sequence(60, kSeven);
    sequence[4] = kRoot;
    const Decoded decoded =
        DecodeLuminance(kvr::test::UnitScaleHeader('5', 8, 8, 2, kColourTypeGrey), {sequence});
    for (std::uint32_t r = 0; r < 8; ++r) {
        for (std::uint32_t c = 0; c < 8; ++c) {
            const bool zero = (r == 0 && c == 2) || (r < 2 && c >= 4 && c < 6);
            EXPECT_EQ(decoded.at(r, c), zero ? 0 : 7) << r << ", " << c;
        }
    }

    // With the finest level omitted the root marks nothing: all 63 other positions take symbols.
    encoder::FileHeader omitted = kvr::test::UnitScaleHeader('5', 8, 8, 2, kColourTypeGrey);
    omitted.channels[0].omittedLevels = 1;
    sequence.assign(64, kSeven);
    sequence[4] = kRoot;
    const Decoded unmarked = DecodeLuminance(omitted, {sequence});
    EXPECT_EQ(unmarked.at(0, 4), 7);
    EXPECT_EQ(unmarked.at(1, 5), 7);
    EXPECT_EQ(unmarked.at(0, 2), 0);
}

TEST(DecodeChannelStream, EndSymbols) {
    const encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 4, 4, 1, kColourTypeGrey);
    struct Case {
        const char* name;
        ChannelCase channel;
        std::vector<int> expected;  // the plane, row by row
    };
    // Scan of 4 x 4 with one level: low-pass (0..1, 0..1), then upper right, lower left,
    // lower right, each 2 x 2.
    const Case cases[] = {
        {"the low-pass band ends, the details go on",
         {{kOne, kEnd, kTwo, kTwo, kTwo, kTwo, kSeven, kEnd}},
         {1, 0, 2, 2, 0, 0, 2, 2, 7, 0, 0, 0, 0, 0, 0, 0}},
        {"the channel ends in a detail band without a restart segment",
         {{kOne, kOne, kOne, kOne, kTwo, kEnd, kSeven}},
         {1, 1, 2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the restart segment goes on with a fresh model until its own end",
         {{kOne, kOne, kOne, kOne, kTwo, kEnd}, {kMinusThree, kSeven, kEnd, kOne}},
         {1, 1, 2, -3, 1, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"an end symbol right after the restart ends the channel",
         {{kOne, kOne, kOne, kOne, kTwo, kEnd}, {kEnd, kSeven}},
         {1, 1, 2, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Decoded decoded = DecodeLuminance(header, c.channel);
        EXPECT_EQ(decoded.plane, std::vector<std::int16_t>(c.expected.begin(), c.expected.end()))
            << c.name;
    }
}

TEST(DecodeChannelStream, MarkersLeftByAnEarlyEndBecomeZero) {
    // Three levels of 16 x 16: the low-pass band and level 0 hold 2 x 2 values per band.
    const encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 16, 16, 3, kColourTypeGrey);
    struct Case {
        const char* name;
        std::vector<int> sequence;
        int ones;
    };
    const Case cases[] = {
        // A root in level 0 marks 2 x 2 and 4 x 4 blocks; the data ends right after it.
        {"the end in the root's own band", {kOne, kOne, kOne, kOne, kRoot, kEnd}, 4},
        // The root's children in level 1 lie after the point where the data ends in level 1.
        {"the end in the level the root marked",
         [] {
             std::vector<int> sequence = {kOne, kOne, kOne, kOne, kRoot, kOne, kOne, kOne};
             sequence.insert(sequence.end(), 8, kOne);  // lower left and right of level 0
             sequence.push_back(kOne);  // (0, 6) of level 1, beside the children at (0..1, 4..5)
             sequence.push_back(kEnd);
             return sequence;
         }(),
         16},
    };
    for (const Case& c : cases) {
        const Decoded decoded = DecodeLuminance(header, {c.sequence});
        EXPECT_EQ(std::count(decoded.plane.begin(), decoded.plane.end(), kZeroTreeMarker), 0)
            << c.name;
        EXPECT_EQ(std::count(decoded.plane.begin(), decoded.plane.end(), 1), c.ones) << c.name;
    }
}

TEST(DecodeChannelStream, LeavesTheCursorAtTheNextBlock) {
    const encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 4, 4, 1, kColourTypeColour);
    kvr::test::ChannelBlock y{kTable, kvr::test::CodeSequence(6, {kOne, kEnd}), {}};
    const std::vector<std::uint8_t> file = kvr::test::AssembleFile(header, {y, {{9}, {}, {}}, {}});
    DecoderContext context{};
    context.fileData = file.data();
    context.fileLength = file.size();
    ASSERT_TRUE(ReadChannelHeader(context, Channel::Y));
    std::vector<std::int16_t> planes[3];
    for (auto& plane : planes) plane.assign(16, 0);
    context.planeY = planes[0].data();
    context.planeI = planes[1].data();
    context.planeQ = planes[2].data();
    DecodeChannelStream(context, Channel::Y);
    EXPECT_EQ(context.cursor, context.channels[0].nextOffset);
    ASSERT_TRUE(ReadChannelHeader(context, Channel::I));
    EXPECT_EQ(context.symbolValues[0], 9u);
}

TEST(DecodeChannelStream, OffsetsBeyondTheFileReadAsZeroBytes) {
    encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 8, 8, 2, kColourTypeGrey);
    header.channels[0].restartOffset = 0x7FFFFFF0u;
    // The restart lies far beyond the file: its data is all zero bits.
    const Decoded decoded = DecodeLuminance(header, {{kOne, kOne, kOne, kOne, kEnd}});
    EXPECT_EQ(decoded.at(0, 0), 1);
    EXPECT_EQ(std::count(decoded.plane.begin(), decoded.plane.end(), kZeroTreeMarker), 0);
}

TEST(BandScales, TruncateTheExactProductTowardZero) {
    struct Case {
        std::int16_t pos, neg, den;
        int value;
        std::int16_t coefficient;
    };
    const Case cases[] = {
        {5, 0, 2, 3, 7},     // 2.5 x 3 = 7.5
        {0, -5, 2, -3, -7},  // negScale -(-5 / 2) = 2.5
        {0, 5, 2, -3, 7},    // a positive negScaleNum turns negative values positive
        {0, 5, 2, 0, 0},     // zero takes the negative factor and stays zero
        {5, -5, 0, 3, 0},    // no denominator: both factors 0
        {5, -5, 0, -3, 0},
        {5, 0, 3, 3, 4},  // 3 x 1.6666666f is 4.99999988, not 5
        {32767, 0, 1, 127, static_cast<std::int16_t>(32767 * 127)},  // low 16 bits
    };
    for (const Case& c : cases) {
        ChannelParams channel{};
        channel.posScaleNum[0] = c.pos;
        channel.negScaleNum[0] = c.neg;
        channel.scaleDen[0] = c.den;
        EXPECT_EQ(Coefficient(c.value, ScalesOfBand(channel, 0)), c.coefficient)
            << c.pos << "/" << c.den << ", " << c.neg << "/" << c.den << ", value " << c.value;
    }
}

}  // namespace

}  // namespace kvr
