#include "encoder/rare_values.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "codec/channel_stream.h"
#include "encoder/zerotree_scan.h"

namespace kvr {

namespace {

using encoder::ImageLayout;
using encoder::QuantizedChannel;
using encoder::SamplePlane;

// A channel whose low band holds one value everywhere but at one place, where it holds the
// next value up; the coefficients are what the values bring back, so that each move costs its
// error in full.
struct Fixture {
    ImageLayout layout;
    SamplePlane coefficients;
    QuantizedChannel channel;
    std::size_t rareAt = 0;
};

constexpr int kCommon = 10;
constexpr int kRare = kCommon + 1;

Fixture LowBandWithOneRareValue(int levels) {
    Fixture f;
    EXPECT_TRUE(encoder::MakeImageLayout(64, 64, levels, f.layout).ok());
    f.coefficients = SamplePlane(f.layout.paddedWidth, f.layout.paddedHeight);
    encoder::QuantizerSettings settings;
    settings.baseStep = 8;
    f.channel = encoder::QuantizeChannel(f.coefficients, f.layout, settings);
    const BandRect low = LowPassBandRect(levels, f.layout.paddedWidth, f.layout.paddedHeight);
    const BandScales scales = ScalesOfBand(f.channel.params, low.index);
    for (std::uint32_t r = low.top; r < low.top + low.rows; ++r) {
        for (std::uint32_t c = low.left; c < low.left + low.columns; ++c) {
            const std::size_t at = std::size_t{r} * f.layout.paddedWidth + c;
            const int value = at == f.rareAt ? kRare : kCommon;
            f.channel.values[at] = static_cast<std::int8_t>(value);
            f.coefficients.samples[at] = Coefficient(value, scales);
        }
    }
    return f;
}

TEST(RareValues, LeaveTheTableOnlyWhereTheirShareCostsMoreThanTheirError) {
    struct Case {
        const char* name;
        int levels;
        double lambda;
        bool detailsUseIt;
        int expected;  // at the low band's place, and the detail's where it has the value
    } const cases[] = {
        {"a dear bit", 3, 100, false, kCommon},
        {"free bits", 3, 0, false, kRare},
        {"the details use it too", 3, 100, true, kCommon},
        {"the details use it too, free bits", 3, 0, true, kRare},
        {"a low band that is much of the picture", 2, 100, false, kRare},
    };
    for (const Case& c : cases) {
        Fixture f = LowBandWithOneRareValue(c.levels);
        // A value in the finest level's upper-right band, whose trees are its own, where its
        // coefficient is what the value brings back.
        const BandRect finest =
            DetailBandRect(c.levels, f.layout.paddedWidth, f.layout.paddedHeight, c.levels - 1,
                           DetailBand::UpperRight);
        const std::size_t detail =
            std::size_t{finest.top + finest.rows / 2} * f.layout.paddedWidth + finest.left +
            finest.columns / 2;
        if (c.detailsUseIt) {
            f.channel.values[detail] = kRare;
            f.coefficients.samples[detail] =
                Coefficient(kRare, ScalesOfBand(f.channel.params, finest.index));
        }
        std::vector<std::int8_t> expected = f.channel.values;
        expected[f.rareAt] = static_cast<std::int8_t>(c.expected);
        if (c.detailsUseIt) expected[detail] = static_cast<std::int8_t>(c.expected);
        encoder::ChannelScan scan = encoder::ScanChannel(f.channel, f.layout);
        encoder::MergeRareValues(f.coefficients, f.layout, 1.0, c.lambda, 0.0, f.channel, scan);
        EXPECT_EQ(f.channel.values, expected) << c.name;
        // The scan is the values' as they are now.
        const encoder::ChannelScan fresh = encoder::ScanChannel(f.channel, f.layout);
        EXPECT_EQ(scan.lowPass, fresh.lowPass) << c.name;
        EXPECT_EQ(scan.details, fresh.details) << c.name;
    }
}

}  // namespace

}  // namespace kvr
