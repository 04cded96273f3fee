#include "encoder/channel_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

#include "codec/channel_header.h"
#include "codec/channel_stream.h"
#include "encoder/zerotree_scan.h"
#include "platform/parallel.h"

namespace kvr {

namespace {

using encoder::ImageLayout;
using encoder::QuantizedChannel;
using encoder::RestartAt;

// Values as a quantizer leaves them: mostly zero, denser in the coarse levels, with whole
// subtrees of zeros and the odd isolated value deep below them.
QuantizedChannel SparseValues(const ImageLayout& layout, int omittedLevels, double density,
                              unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::uniform_int_distribution<int> value(-126, 126), lowPassValue(-127, 127);
    QuantizedChannel channel;
    channel.values.assign(std::size_t{layout.paddedWidth} * layout.paddedHeight, 0);
    channel.params.omittedLevels = omittedLevels;
    for (const BandRect& rect : encoder::BandsInScanOrder(layout)) {
        const bool lowPass = rect.index == 3 * layout.levels;
        // Unit scales, so that a coefficient is its value.
        channel.params.posScaleNum[rect.index] = 1;
        channel.params.negScaleNum[rect.index] = -1;
        channel.params.scaleDen[rect.index] = 1;
        const int level = lowPass ? 0 : encoder::LevelOfBand(layout.levels, rect.index);
        if (!lowPass && level >= layout.levels - omittedLevels) continue;
        const double share = lowPass ? 0.9 : density / (1 << level);
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                if (uniform(random) < share)
                    channel.values[std::size_t{r} * layout.paddedWidth + c] =
                        static_cast<std::int8_t>(lowPass ? lowPassValue(random) : value(random));
            }
        }
    }
    return channel;
}

std::vector<std::int16_t> Widened(const std::vector<std::int8_t>& values) {
    return {values.begin(), values.end()};
}

// What a decode of one channel makes: its plane, the rows it told of and where its data ended.
struct ChannelDecode {
    std::vector<std::int16_t> plane;
    std::vector<std::tuple<int, DetailBand, std::uint32_t>> rows;
    std::uint64_t bytesNeeded = 0;

    bool operator==(const ChannelDecode&) const = default;
};

// How the channel is decoded: on one thread, or with a RestartAhead on `threads` (where one,
// the second thread's part comes after the first's); its restart offset, unless the coded one;
// whether the first thread starts late, when the second has decoded what it can before the
// marks.
struct DecodeWay {
    int threads = 0;
    std::optional<std::int32_t> restartOffset;
    bool firstLate = false;
};

// The file the decoder needs for one channel: a grey header carrying the channel's scales,
// then the coded block and its second segment.
ChannelDecode DecodeChannelOf(const ImageLayout& layout, const QuantizedChannel& channel,
                              const encoder::CodedChannel& coded, const DecodeWay& way) {
    DecoderContext context = encoder::LayoutContext(layout);
    std::vector<std::uint8_t> file = coded.block;
    file.insert(file.end(), coded.restart.begin(), coded.restart.end());
    context.fileData = file.data();
    context.fileLength = file.size();
    context.channels[0] = channel.params;
    context.channels[0].restartOffset = way.restartOffset.value_or(
        coded.restart.empty() ? 0 : static_cast<std::int32_t>(coded.block.size()));
    ChannelDecode decode;
    decode.plane.assign(channel.values.size(), 0);
    context.planeY = decode.plane.data();
    context.symbolCount = file[0];
    context.modelSymbols = context.endSymbol = file[0] + 1;
    for (int i = 0; i < file[0]; ++i) context.symbolValues[i] = file[1 + i];
    context.cursor = 1 + std::uint64_t{file[0]};
    const RowsDecoded told = [&](int level, DetailBand band, std::uint32_t rows) {
        decode.rows.emplace_back(level, band, rows);
    };
    if (way.threads == 0) {
        EXPECT_TRUE(DecodeChannelStream(context, Channel::Y, told));
    } else {
        RestartAhead ahead(context, Channel::Y);
        bool decoded = false;
        RunInParallel(2, way.threads, [&](int task) {
            if (task == 0) {
                if (way.firstLate) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                decoded = DecodeChannelStream(context, Channel::Y, told, &ahead);
            } else {
                ahead.Run();
            }
        });
        EXPECT_TRUE(decoded);
    }
    decode.bytesNeeded = context.bytesNeeded;
    return decode;
}

std::vector<std::int16_t> DecodeAlone(const ImageLayout& layout, const QuantizedChannel& channel,
                                      const encoder::CodedChannel& coded) {
    return DecodeChannelOf(layout, channel, coded, {}).plane;
}

TEST(ChannelCoder, TheDecoderReadsBackEveryValueWithZerotreesEndsAndRestarts) {
    struct Case {
        std::uint32_t width, height;
        int levels, omitted;
        double density;
    };
    const Case cases[] = {
        {8, 8, 2, 0, 0.5},   {64, 48, 3, 0, 0.2}, {64, 48, 3, 1, 0.2},    {96, 64, 4, 2, 0.3},
        {32, 32, 3, 0, 0.0}, {32, 32, 3, 3, 0.4}, {128, 128, 5, 0, 0.02}, {16, 16, 0, 0, 1.0},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        ImageLayout layout;
        ASSERT_TRUE(encoder::MakeImageLayout(c.width, c.height, c.levels, layout).ok());
        const QuantizedChannel channel = SparseValues(layout, c.omitted, c.density, ++seed);
        const encoder::ChannelScan scan = encoder::ScanChannel(channel, layout);
        std::size_t sizes[4] = {};
        for (RestartAt restart : {RestartAt::kNone, RestartAt::kGuess, RestartAt::kFormerGuess,
                                  RestartAt::kDetailsWhereSmaller}) {
            const encoder::CodedChannel coded = encoder::CodeChannel(scan, restart);
            EXPECT_EQ(DecodeAlone(layout, channel, coded), Widened(channel.values))
                << c.width << " x " << c.height << ", " << c.levels << " levels, " << c.omitted
                << " omitted, density " << c.density << ", restart " << static_cast<int>(restart);
            const bool detailLevels = c.levels > c.omitted && c.levels > 0;
            if (restart != RestartAt::kDetailsWhereSmaller) {
                EXPECT_EQ(coded.restart.empty(), restart == RestartAt::kNone || !detailLevels);
            }
            sizes[static_cast<int>(restart)] = coded.block.size() + coded.restart.size();
        }
        EXPECT_LE(sizes[static_cast<int>(RestartAt::kDetailsWhereSmaller)], sizes[0]);
    }
}

// A low band spread over many values, then details of mostly small values: a fresh model for
// the details codes them in fewer bytes, and that is what the choice takes.
TEST(ChannelCoder, TheDetailsRestartWhereTheLowBandsValuesWouldCostThemBits) {
    ImageLayout layout;
    ASSERT_TRUE(encoder::MakeImageLayout(256, 256, 3, layout).ok());
    QuantizedChannel channel = SparseValues(layout, 0, 0.2, 11);
    for (std::int8_t& v : channel.values) {
        if (v != 0 && (v > 2 || v < -2)) v = static_cast<std::int8_t>(v > 0 ? 1 : -1);
    }
    std::mt19937 random(5);
    std::uniform_int_distribution<int> lowPassValue(-127, 127);
    const std::vector<BandRect> bands = encoder::BandsInScanOrder(layout);
    const BandRect low = *std::find_if(bands.begin(), bands.end(), [&](const BandRect& rect) {
        return rect.index == 3 * layout.levels;
    });
    for (std::uint32_t r = low.top; r < low.top + low.rows; ++r) {
        for (std::uint32_t c = low.left; c < low.left + low.columns; ++c)
            channel.values[std::size_t{r} * layout.paddedWidth + c] =
                static_cast<std::int8_t>(lowPassValue(random));
    }
    const encoder::ChannelScan scan = encoder::ScanChannel(channel, layout);
    const encoder::CodedChannel one = encoder::CodeChannel(scan, RestartAt::kNone);
    const encoder::CodedChannel two = encoder::CodeChannel(scan, RestartAt::kDetailsWhereSmaller);
    ASSERT_FALSE(two.restart.empty());
    EXPECT_LT(two.block.size() + two.restart.size(), one.block.size());
    EXPECT_EQ(DecodeAlone(layout, channel, two), Widened(channel.values));
    for (int threads : {1, 2}) {
        EXPECT_EQ(DecodeChannelOf(layout, channel, two, {threads, {}}),
                  DecodeChannelOf(layout, channel, two, {}));
    }
}

TEST(ChannelCoder, ZerotreesSpareTheSymbolsOfZeroSubtrees) {
    ImageLayout layout;
    ASSERT_TRUE(encoder::MakeImageLayout(64, 64, 4, layout).ok());
    QuantizedChannel channel = SparseValues(layout, 0, 0.0, 3);
    // One value in the coarsest upper-right band, all else zero: the details take one symbol
    // for each of the 3 x 16 coarsest positions, one for each of the value's 4 children, which
    // are roots, and none further.
    channel.values[0 * 64 + 5] = 9;
    const encoder::ChannelScan scan = encoder::ScanChannel(channel, layout);
    EXPECT_EQ(scan.details.size(), 3u * 16u + 4u);
    EXPECT_EQ(DecodeAlone(layout, channel, encoder::CodeChannel(scan, RestartAt::kNone)),
              Widened(channel.values));
}

// A second thread that decodes the restart segment from where our encoder puts it changes
// nothing of the decode, wherever the restart really is: the plane, the rows told and the
// bytes needed are those of one thread.
TEST(ChannelCoder, ASecondThreadAtTheGuessedRestartChangesNothingWhereverTheRestartIs) {
    struct Case {
        std::uint32_t width, height;
        int levels;
        double density;
        bool lowerBandsEmpty;  // but one value: the second thread's share is done in no time
    };
    const Case cases[] = {{512, 512, 6, 0.3, false},
                          {512, 512, 6, 0.3, true},
                          {96, 64, 3, 0.05, false},
                          {8, 8, 2, 0.5, false},
                          {64, 64, 4, 0.0, false}};
    // Where the first segment ends: at the former guess, at the first detail position, at the
    // finest level's first (the guess), three quarters of the way from the former guess to the
    // end, at the last value.
    enum class End { Guessed, First, FinestLevel, Later, Last };
    unsigned seed = 7;
    for (const Case& c : cases) {
        ImageLayout layout;
        ASSERT_TRUE(encoder::MakeImageLayout(c.width, c.height, c.levels, layout).ok());
        QuantizedChannel channel = SparseValues(layout, 0, c.density, ++seed);
        if (c.lowerBandsEmpty) {
            for (const BandRect& rect : encoder::BandsInScanOrder(layout)) {
                if (rect.index % 3 == 1 || rect.index == 3 * layout.levels) continue;
                for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
                    std::fill_n(channel.values.begin() + r * layout.paddedWidth + rect.left,
                                rect.columns, std::int8_t{0});
                }
            }
            channel.values[(layout.paddedHeight - 1) * layout.paddedWidth] = 5;
        }
        const encoder::ChannelScan guessed = encoder::ScanChannel(channel, layout);
        for (End end : {End::Guessed, End::First, End::FinestLevel, End::Later, End::Last}) {
            encoder::ChannelScan scan = guessed;
            const std::size_t size = scan.details.size();
            const std::size_t points[] = {
                scan.valuesBeforeRestartRow, 0, scan.levelStarts.back(),
                scan.valuesBeforeRestartRow + (size - scan.valuesBeforeRestartRow) * 3 / 4,
                size == 0 ? 0 : size - 1};
            scan.valuesBeforeRestartRow = points[static_cast<int>(end)];
            const encoder::CodedChannel coded = encoder::CodeChannel(scan, RestartAt::kFormerGuess);
            const auto fileSize =
                static_cast<std::int32_t>(coded.block.size() + coded.restart.size());
            // The coded offset, one into the first segment's data, one past the file.
            for (std::optional<std::int32_t> offset :
                 {std::optional<std::int32_t>{}, std::optional<std::int32_t>{3 + coded.block[0]},
                  std::optional<std::int32_t>{fileSize + 100}}) {
                const ChannelDecode alone = DecodeChannelOf(layout, channel, coded, {0, offset});
                if (!offset) {
                    EXPECT_EQ(alone.plane, Widened(channel.values));
                }
                for (const DecodeWay way :
                     {DecodeWay{1, offset}, DecodeWay{2, offset}, DecodeWay{2, offset, true}}) {
                    EXPECT_EQ(DecodeChannelOf(layout, channel, coded, way), alone)
                        << c.width << " x " << c.height << ", end " << static_cast<int>(end)
                        << ", offset " << offset.value_or(-1) << ", " << way.threads << " threads"
                        << (way.firstLate ? ", the first late" : "");
                }
            }
        }
    }
}

}  // namespace

}  // namespace kvr
