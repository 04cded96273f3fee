/*
 * Tests the channel decoder in two ways: against planes worked out by hand, and against
 * MarkingDecoder, a slower reference decoder, on random data. In the hand-made cases
 * DecodeLuminance puts coded symbols into a file held in memory, reads the channel header and then
 * decodes Y, in that order, because the header read supplies the plane's size and the cursor. The
 * random test copies the context between those two steps, so that both decoders start from the
 * same state.
 */
#include "codec/channel_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "codec/adaptive_model.h"
#include "codec/arithmetic_decoder.h"
#include "codec/band_layout.h"
#include "codec/channel_header.h"
#include "testing/kvr_file_builder.h"

namespace kvr {

namespace {

using kvr::test::kEnd;

// Table positions of the values used below.
enum Position { kZero, kOne, kTwo, kMinusThree, kRoot, kSeven };
// The order must match Position, since a sequence holds table positions: kMinusThree is 3, byte
// 125, value 125 - 128 = -3, and kRoot is 4, byte 1, value -127. The count of 6 passed to
// CodeSequence is the size of this table.
const std::vector<std::uint8_t> kTable = {128, 129, 130, 125, 1, 135};

// Both lists hold positions in kTable or kEnd. The defaults let a test give the sequence alone.
struct ChannelCase {
    std::vector<int> sequence = {};
    std::vector<int> restart = {};  // a second segment when not empty
};

// Rows are as long as the padded width, not the image's width: with a width of 8, at(1, 2) reads
// plane[10].
struct Decoded {
    std::vector<std::int16_t> plane;
    std::uint32_t width = 0;
    std::uint64_t cursor = 0;
    std::int16_t at(std::uint32_t r, std::uint32_t c) const { return plane[r * width + c]; }
};

// The checks here are EXPECT and not ASSERT because a failing ASSERT returns without a value,
// which a function with a result does not allow.
Decoded DecodeLuminance(const encoder::FileHeader& header, const ChannelCase& channel) {
    kvr::test::ChannelBlock block{kTable, kvr::test::CodeSequence(6, channel.sequence), {}};
    if (!channel.restart.empty()) block.restart = kvr::test::CodeSequence(6, channel.restart);
    const std::vector<std::uint8_t> file = kvr::test::AssembleFile(header, {block, {}, {}});
    DecoderContext context{};
    context.fileData = file.data();
    context.fileLength = file.size();
    EXPECT_TRUE(ReadChannelHeader(context, Channel::Y));
    Decoded decoded;
    // Sized and zeroed before its address goes into the context: assign may move the storage, and
    // positions that take no symbol keep what they held before.
    decoded.plane.assign(static_cast<std::size_t>(context.paddedArea), 0);
    decoded.width = context.paddedWidth;
    context.planeY = decoded.plane.data();
    EXPECT_TRUE(DecodeChannelStream(context, Channel::Y));
    decoded.cursor = context.cursor;
    return decoded;
}

// The scan of an 8 x 8 plane with two levels, band by band: rows, columns, band index.
struct Rect {
    std::uint32_t top, left, rows, columns;
    int band;
};
// Rows stand in scan order, while band numbers run from fine to coarse: 0 to 2 for the finest
// level, 3 to 5 for the next, 6 for the low-pass band. The areas, 4 x 4 and 3 x 16, add up to the
// 64 positions of the plane.
const Rect kScanOfTwoLevels[] = {
    {0, 0, 2, 2, 6}, {0, 2, 2, 2, 4}, {2, 0, 2, 2, 3}, {2, 2, 2, 2, 5},
    {0, 4, 4, 4, 1}, {4, 0, 4, 4, 0}, {4, 4, 4, 4, 2},
};

TEST(BandLayout, TwoLevelsOnAnEightByEightPlane) {
    const BandRect lowPass = LowPassBandRect(2, 8, 8);
    EXPECT_EQ((Rect{lowPass.top, lowPass.left, lowPass.rows, lowPass.columns, lowPass.index}.band),
              6);
    // Entry 0 is the low-pass band, checked above. The index runs on through both loops, so the
    // table must list the three bands of level 0 before those of level 1.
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
    // Two levels have 3 x 2 + 1 = 7 bands. Setting the positive factors is enough, because the
    // decoded value 1 is above 0.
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

TEST(DecodeChannelStream, ZeroTreeDescendantsTakeNoSymbolsAndStayZero) {
    // Root at (0, 2); its children (0..1, 4..5) are skipped, so 60 symbols fill the plane.
    std::vector<int> sequence(60, kSeven);
    // Symbols 0 to 3 fill the 2 x 2 low-pass band, so symbol 4 is the first of the upper-right
    // band of level 0, at (0, 2).
    sequence[4] = kRoot;
    const Decoded decoded =
        DecodeLuminance(kvr::test::UnitScaleHeader('5', 8, 8, 2, kColourTypeGrey), {sequence});
    for (std::uint32_t r = 0; r < 8; ++r) {
        for (std::uint32_t c = 0; c < 8; ++c) {
            // Doubling the root's position (0, 2) gives (0, 4), the corner of its 2 x 2 children.
            // The root and its four children make 5 zeros, which leaves 59 sevens.
            const bool zero = (r == 0 && c == 2) || (r < 2 && c >= 4 && c < 6);
            EXPECT_EQ(decoded.at(r, c), zero ? 0 : 7) << r << ", " << c;
        }
    }

    // With the finest level omitted the root marks nothing: all 63 other positions take symbols.
    encoder::FileHeader omitted = kvr::test::UnitScaleHeader('5', 8, 8, 2, kColourTypeGrey);
    // One coded level remains of two, so level 1 lies outside the root's reach although it is
    // still scanned. The sequence therefore needs all 64 symbols again.
    omitted.channels[0].omittedLevels = 1;
    sequence.assign(64, kSeven);
    sequence[4] = kRoot;
    const Decoded unmarked = DecodeLuminance(omitted, {sequence});
    EXPECT_EQ(unmarked.at(0, 4), 7);
    EXPECT_EQ(unmarked.at(1, 5), 7);
    EXPECT_EQ(unmarked.at(0, 2), 0);
}

// Symbols placed after the final end must not show up in the plane: in the second case a decoder
// that went on would put 7 at (0, 3). In the third, 2 goes to (0, 2), then the restart segment
// supplies -3 for (0, 3) and 7 for (1, 2), and its own end stops the channel before the last one
// is taken.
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

TEST(DecodeChannelStream, AnEarlyEndLeavesTheRestZero) {
    // Three levels of 16 x 16: the low-pass band and level 0 hold 2 x 2 values per band.
    const encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 16, 16, 3, kColourTypeGrey);
    struct Case {
        const char* name;
        std::vector<int> sequence;
        // How many positions must hold 1. A root decodes to 0 and does not count.
        int ones;
    };
    const Case cases[] = {
        // A root in level 0 marks 2 x 2 and 4 x 4 blocks; the data ends right after it.
        {"the end in the root's own band", {kOne, kOne, kOne, kOne, kRoot, kEnd}, 4},
        // The root's children in level 1 lie after the point where the data ends in level 1.
        {"the end in the level the root marked",
         [] {
             // Four ones fill the low-pass band, the root takes (0, 2), and three ones complete
             // the upper-right band of level 0. With the 8 and the 1 added below, that makes 4 + 3
             // + 8 + 1 = 16.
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
        EXPECT_EQ(std::count(decoded.plane.begin(), decoded.plane.end(), 1), c.ones) << c.name;
    }
}

// The scan as it reads most plainly: a zerotree root writes a marker into every descendant in
// the coded levels, and a position holding the marker is skipped and cleared. The decoder
// keeps its marks apart instead; both must give the same plane and leave the same cursor.
class MarkingDecoder {
  public:
    // Levels below coded_ can receive marks. A restart offset of 0 or less means that there is no
    // restart segment.
    MarkingDecoder(DecoderContext& context, std::int16_t* plane)
        : context_(context),
          channel_(context.channels[0]),
          plane_(plane),
          coded_(context.levels - channel_.omittedLevels),
          restart_(channel_.restartOffset > 0) {}

    void Run() {
        input_ = ArithmeticInput::From(context_);
        Start();
        const BandRect low =
            LowPassBandRect(context_.levels, context_.paddedWidth, context_.paddedHeight);
        const BandScales lowScales = ScalesOfBand(channel_, low.index);
        // Stops both loops at once. An end symbol here does not go through Next, so it leaves the
        // restart segment for the detail bands.
        bool ended = false;
        for (std::uint32_t r = 0; r < low.rows && !ended; ++r) {
            for (std::uint32_t c = 0; c < low.columns && !ended; ++c) {
                const int symbol = input_.Decode(context_.model.cumFreq);
                if (symbol == context_.endSymbol) {
                    ended = true;
                } else {
                    // There is no root test in the low-pass band: byte 1 is the ordinary value
                    // -127 there and is scaled like the others.
                    At(r, c) = Coefficient(Take(symbol) - kValueBias, lowScales);
                }
            }
        }
        // Runs over all levels, the omitted ones included, since their positions take symbols too.
        // coded_ limits only how far Mark goes.
        for (int level = 0; level < context_.levels; ++level) {
            for (DetailBand band : kDetailBandOrder) {
                if (!Band(level, band)) return Finish();
            }
        }
        Finish();
    }

  private:
    // A coefficient can have this value too, for instance byte 2 with a factor of 1. Band is not
    // misled, because it tests a position before writing that position's own value.
    static constexpr std::int16_t kMarker = -126;

    void Start() {
        StartModel(context_.model, context_.symbolCount);
        input_.Start();
    }
    // Positions the scan did not reach hold 0 or a marker, which stands for 0; a value the
    // scan decoded may equal the marker and stays.
    void Finish() {
        for (std::size_t i = 0; i < reached_.size(); ++i) {
            if (!reached_[i] && plane_[i] == kMarker) plane_[i] = 0;
        }
        input_.StoreInto(context_);
    }
    std::int16_t& At(std::uint64_t r, std::uint64_t c) {
        return plane_[r * context_.paddedWidth + c];
    }
    // Turns a symbol number into its byte in two steps: indexToChar gives the table position,
    // symbolValues the byte stored there. The lookup has to come before UpdateModel, which may
    // reorder the symbols and so give the number another meaning.
    int Take(int symbol) {
        const int byte =
            static_cast<int>(context_.symbolValues[context_.model.indexToChar[symbol]]);
        UpdateModel(context_.model, context_.symbolCount, symbol);
        return byte;
    }
    // Gives the next symbol, or 0 when the channel is over; 0 is free for this because symbols are
    // numbered from 1. An end symbol never reaches Take, so it does not update the model.
    int Next() {
        const int symbol = input_.Decode(context_.model.cumFreq);
        if (symbol != context_.endSymbol) return symbol;
        if (!restart_) return 0;
        // Cleared first, so the segment is taken once at most. A later end symbol, even the
        // segment's very first symbol, then ends the channel.
        restart_ = false;
        // The cursor moves before Start, so that decoding begins afresh at the segment. restart_
        // is set only for offsets above 0, so the cast cannot turn a negative number into a huge
        // offset.
        input_.cursor = static_cast<std::uint64_t>(channel_.restartOffset);
        Start();
        const int first = input_.Decode(context_.model.cumFreq);
        return first == context_.endSymbol ? 0 : first;
    }
    // Works in plane coordinates, since a band's corner doubles from level to level just as the
    // position does. A root at (0, 2) in level 0 with three coded levels marks rows 0 to 1,
    // columns 4 to 5, then rows 0 to 3, columns 8 to 11. In the last coded level the loop does not
    // run.
    void Mark(std::uint64_t r, std::uint64_t c, int level) {
        std::uint64_t size = 2, top = 2 * r, left = 2 * c;
        for (int n = level + 1; n < coded_; ++n, size *= 2, top *= 2, left *= 2) {
            for (std::uint64_t y = top; y < top + size; ++y) {
                for (std::uint64_t x = left; x < left + size; ++x) At(y, x) = kMarker;
            }
        }
    }
    // Returns false as soon as the channel ends, which makes Run skip the remaining bands too.
    bool Band(int level, DetailBand band) {
        const BandRect rect = DetailBandRect(context_.levels, context_.paddedWidth,
                                             context_.paddedHeight, level, band);
        const BandScales scales = ScalesOfBand(channel_, rect.index);
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                if (At(r, c) == kMarker) {
                    // A marked position takes no symbol and leaves the model alone, so the next
                    // symbol belongs to the next unmarked position.
                    At(r, c) = 0;
                    reached_[std::size_t{r} * context_.paddedWidth + c] = true;
                    continue;
                }
                const int symbol = Next();
                if (symbol == 0) return false;
                reached_[std::size_t{r} * context_.paddedWidth + c] = true;
                const int value = Take(symbol) - kValueBias;
                // Compared before scaling, since a band's factor could turn another value into
                // -127 or the root into something else.
                if (value == kZeroTreeRoot) {
                    At(r, c) = 0;
                    Mark(r, c, level);
                } else {
                    At(r, c) = Coefficient(value, scales);
                }
            }
        }
        return true;
    }

    // Members are initialised in the order of declaration: channel_ must stay ahead of coded_ and
    // restart_, and context_ ahead of reached_, because the later ones are computed from the
    // earlier.
    DecoderContext& context_;
    const ChannelParams& channel_;
    std::int16_t* plane_;
    int coded_;
    bool restart_;
    std::vector<bool> reached_ = std::vector<bool>(static_cast<std::size_t>(context_.paddedArea));
    ArithmeticInput input_{};
};

TEST(DecodeChannelStream, DecodesWhatMarkingEveryDescendantWouldDecode) {
    // The seed is fixed, so a trial that fails comes up again under the same number on the next
    // run.
    std::mt19937 random(2026);
    for (int trial = 0; trial < 400; ++trial) {
        const auto levels = static_cast<std::uint16_t>(1 + random() % 5);
        // For 3 levels the unit is 16, and each side comes out as 16, 32 or 48 less 0 to 7, so
        // many sizes need padding. The largest side, 3 x 64 = 192 at 5 levels, fits 16 bits
        // easily.
        const std::uint32_t unit = 2u << levels;
        const auto width =
            static_cast<std::uint16_t>(unit * (1 + random() % 3) - random() % (unit / 2));
        const auto height =
            static_cast<std::uint16_t>(unit * (1 + random() % 3) - random() % (unit / 2));
        encoder::FileHeader header =
            kvr::test::UnitScaleHeader('5', width, height, levels, kColourTypeGrey);
        header.channels[0].omittedLevels = static_cast<std::int16_t>(random() % (levels + 1));
        // Tables in which the root is common, so that trees reach down several levels.
        std::vector<std::uint8_t> table = {1, 128, 129, 120};
        for (int extra = static_cast<int>(random() % 6); extra > 0; --extra)
            table.push_back(static_cast<std::uint8_t>(random()));
        // Random bytes serve as coded data, because the decoder turns any bits into some run of
        // symbols. The minimum of 200 bytes also covers the 100 copied for the restart segment
        // below.
        std::vector<std::uint8_t> coded(200 + random() % 3000);
        for (auto& byte : coded) byte = static_cast<std::uint8_t>(random());
        kvr::test::ChannelBlock block{table, coded, {}};
        if (random() % 2 == 0)
            block.restart = std::vector<std::uint8_t>(coded.begin(), coded.begin() + 100);
        const std::vector<std::uint8_t> file = kvr::test::AssembleFile(header, {block, {}, {}});

        DecoderContext context{};
        context.fileData = file.data();
        context.fileLength = file.size();
        ASSERT_TRUE(ReadChannelHeader(context, Channel::Y));
        // Copied after the header read and before decoding, so both runs have the same cursor and
        // parameters, and neither changes the other's model.
        DecoderContext reference = context;
        std::vector<std::int16_t> plane(static_cast<std::size_t>(context.paddedArea), 0);
        std::vector<std::int16_t> expected = plane;
        context.planeY = plane.data();
        ASSERT_TRUE(DecodeChannelStream(context, Channel::Y));
        MarkingDecoder(reference, expected.data()).Run();
        ASSERT_EQ(plane, expected)
            << "trial " << trial << ": " << width << " x " << height << ", " << levels << " levels";
        // Equal planes do not prove that both decoders took the same input, so a register that
        // changes as symbols are taken is compared as well.
        ASSERT_EQ(context.decoder.value, reference.decoder.value) << trial;
    }
}

TEST(DecodeChannelStream, LeavesTheCursorAtTheNextBlock) {
    const encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 4, 4, 1, kColourTypeColour);
    // The end symbol closes only the low-pass band, so decoding goes on past the given sequence
    // for the detail bands. The cursor must still come out at nextOffset.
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
    ASSERT_TRUE(DecodeChannelStream(context, Channel::Y));
    EXPECT_EQ(context.cursor, context.channels[0].nextOffset);
    ASSERT_TRUE(ReadChannelHeader(context, Channel::I));
    EXPECT_EQ(context.symbolValues[0], 9u);
}

TEST(DecodeChannelStream, OffsetsBeyondTheFileReadAsZeroBytes) {
    encoder::FileHeader header = kvr::test::UnitScaleHeader('5', 8, 8, 2, kColourTypeGrey);
    // Still positive as a signed 32-bit number, so the segment counts as present. Four ones fill
    // the low-pass band, and the end symbol after them falls in a detail band, where it triggers
    // the restart.
    header.channels[0].restartOffset = 0x7FFFFFF0u;
    // The restart lies far beyond the file: its data is all zero bits.
    const Decoded decoded = DecodeLuminance(header, {{kOne, kOne, kOne, kOne, kEnd}});
    EXPECT_EQ(decoded.at(0, 0), 1);
}

TEST(BandScales, TruncateTheExactProductTowardZero) {
    struct Case {
        std::int16_t pos, neg, den;
        int value;
        std::int16_t coefficient;
    };
    // In the row with 5 / 3, a product rounded to float would be 5, which is why the exact product
    // is truncated. In the last row 32767 x 127 = 4161409 = 63 x 65536 + 32641, so 32641 remains.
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
