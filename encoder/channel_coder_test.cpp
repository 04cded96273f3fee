#include "encoder/channel_coder.h"

#include <gtest/gtest.h>

#include <random>

#include "codec/channel_header.h"
#include "codec/channel_stream.h"
#include "encoder/zerotree_scan.h"

namespace kvr {

namespace {

using encoder::ImageLayout;
using encoder::QuantizedChannel;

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

// The file the decoder needs for one channel: a grey header carrying the channel's scales,
// then the coded block and its second segment.
std::vector<std::int16_t> DecodeAlone(const ImageLayout& layout, const QuantizedChannel& channel,
                                      const encoder::CodedChannel& coded) {
    DecoderContext context = encoder::LayoutContext(layout);
    std::vector<std::uint8_t> file = coded.block;
    file.insert(file.end(), coded.restart.begin(), coded.restart.end());
    context.fileData = file.data();
    context.fileLength = file.size();
    context.channels[0] = channel.params;
    context.channels[0].restartOffset =
        coded.restart.empty() ? 0 : static_cast<std::int32_t>(coded.block.size());
    std::vector<std::int16_t> plane(channel.values.size(), 0);
    context.planeY = plane.data();
    context.symbolCount = file[0];
    context.modelSymbols = context.endSymbol = file[0] + 1;
    for (int i = 0; i < file[0]; ++i) context.symbolValues[i] = file[1 + i];
    context.cursor = 1 + std::uint64_t{file[0]};
    EXPECT_TRUE(DecodeChannelStream(context, Channel::Y));
    return plane;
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
        for (bool restart : {false, true}) {
            const QuantizedChannel channel = SparseValues(layout, c.omitted, c.density, ++seed);
            const encoder::CodedChannel coded =
                encoder::CodeChannel(encoder::ScanChannel(channel, layout), restart);
            EXPECT_EQ(DecodeAlone(layout, channel, coded), Widened(channel.values))
                << c.width << " x " << c.height << ", " << c.levels << " levels, " << c.omitted
                << " omitted, density " << c.density << (restart ? ", restart" : "");
            EXPECT_EQ(coded.restart.empty(), !restart || c.levels == c.omitted || c.levels == 0);
        }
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
    EXPECT_EQ(DecodeAlone(layout, channel, encoder::CodeChannel(scan, false)),
              Widened(channel.values));
}

}  // namespace

}  // namespace kvr
