#include "encoder/rate_distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codec/format.h"

namespace kvr {

namespace {

using encoder::ImageLayout;
using encoder::QuantizedChannel;
using encoder::SamplePlane;

struct Fixture {
    ImageLayout layout;
    SamplePlane coefficients;
    QuantizedChannel channel;
};

// Detail coefficients of every size, a small picture's worth, quantized as the encoder starts.
Fixture Quantized(unsigned seed) {
    Fixture f;
    EXPECT_TRUE(encoder::MakeImageLayout(32, 32, 3, f.layout).ok());
    std::mt19937 random(seed);
    std::normal_distribution<double> spread(0, 12);
    f.coefficients = SamplePlane(f.layout.paddedWidth, f.layout.paddedHeight);
    for (encoder::Sample& sample : f.coefficients.samples)
        sample = static_cast<encoder::Sample>(std::lround(spread(random)));
    encoder::QuantizerSettings settings;
    settings.baseStep = 6;
    f.channel = encoder::QuantizeChannel(f.coefficients, f.layout, settings);
    return f;
}

int DetailValuesNotZero(const Fixture& f) {
    int count = 0;
    for (const BandRect& rect : encoder::BandsInScanOrder(f.layout)) {
        if (rect.index == 3 * f.layout.levels) continue;
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c)
                count += f.channel.values[std::size_t{r} * f.layout.paddedWidth + c] != 0;
        }
    }
    return count;
}

TEST(RateDistortion, BitsFollowHowOftenAValueCame) {
    const Fixture f = Quantized(1);
    const auto costs = encoder::LevelCostsOf(encoder::ScanChannel(f.channel, f.layout));
    ASSERT_EQ(costs.size(), 3u);
    for (const encoder::LevelCosts& level : costs) {
        // Small magnitudes come more often than large ones, and both signs cost the same.
        EXPECT_LT(level[kValueBias + 1], level[kValueBias + 20]);
        EXPECT_EQ(level[kValueBias + 3], level[kValueBias - 3]);
        for (float bits : level) EXPECT_GT(bits, 0);
    }
}

TEST(RateDistortion, TheBitPriceTradesErrorForZeros) {
    const Fixture reference = Quantized(2);
    const auto costs =
        encoder::LevelCostsOf(encoder::ScanChannel(reference.channel, reference.layout));
    // A high price prunes most trees, a prohibitive one all; the scratch is kept from one to
    // the next, as an encoding keeps it.
    std::vector<int> values;
    encoder::DetailScratch scratch;
    for (double lambda : {0.0, 200.0, 1e9}) {
        Fixture f = Quantized(2);
        encoder::OptimizeDetails(f.coefficients, f.layout, 1.0, lambda, costs, f.channel, scratch);
        values.push_back(DetailValuesNotZero(f));
        // The low band is left alone.
        const BandRect low = LowPassBandRect(3, f.layout.paddedWidth, f.layout.paddedHeight);
        for (std::uint32_t r = 0; r < low.rows; ++r) {
            for (std::uint32_t c = 0; c < low.columns; ++c) {
                const std::size_t i = std::size_t{r} * f.layout.paddedWidth + c;
                EXPECT_EQ(f.channel.values[i], reference.channel.values[i]);
            }
        }
    }
    EXPECT_LT(values[1], values[0] / 2);
    EXPECT_EQ(values[2], 0);
}

TEST(RateDistortion, AtNoBitPriceEveryValueIsTheNearest) {
    Fixture f = Quantized(3);
    const auto costs = encoder::LevelCostsOf(encoder::ScanChannel(f.channel, f.layout));
    encoder::DetailScratch scratch;
    encoder::OptimizeDetails(f.coefficients, f.layout, 1.0, 0.0, costs, f.channel, scratch);
    const std::vector<std::int16_t> decoded = encoder::DecodedCoefficients(f.channel, f.layout);
    for (const BandRect& rect : encoder::BandsInScanOrder(f.layout)) {
        if (rect.index == 3 * f.layout.levels) continue;
        const double step = double{1.0} * f.channel.params.posScaleNum[rect.index] /
                            f.channel.params.scaleDen[rect.index];
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                const std::size_t i = std::size_t{r} * f.layout.paddedWidth + c;
                EXPECT_LE(std::abs(decoded[i] - f.coefficients.samples[i]), step / 2 + 1);
            }
        }
    }
}

}  // namespace

}  // namespace kvr
