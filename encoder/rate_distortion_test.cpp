/*
 * Checks the bit costs and the choices made from them on a small picture of random coefficients.
 * Quantized builds the layout, the coefficients and a first channel; a scan of that channel gives
 * the costs, and OptimizeDetails then rewrites the channel's detail values in place. The results
 * are judged by how many detail values stay other than zero, by a recount of the scan, or by how
 * far the decoded coefficients lie from the ones put in.
 */
#include "encoder/rate_distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codec/channel_stream.h"
#include "codec/format.h"

namespace kvr {

namespace {

using encoder::ImageLayout;
using encoder::QuantizedChannel;
using encoder::SamplePlane;

// The channel is quantized from these coefficients within this layout, so the three are used as
// one set. OptimizeDetails takes the coefficients as const and writes to the channel, which keeps
// them as the measure for later comparisons.
struct Fixture {
    ImageLayout layout;
    SamplePlane coefficients;
    QuantizedChannel channel;
};

// Detail coefficients of every size, a small picture's worth, quantized as the encoder starts.
Fixture Quantized(unsigned seed, double spread = 12, double baseStep = 6, int omittedLevels = 0) {
    Fixture f;
    // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns a Fixture.
    EXPECT_TRUE(encoder::MakeImageLayout(32, 32, 3, f.layout).ok());
    // The generator depends on the seed alone, so two calls with the same arguments give the same
    // fixture. The bit price test relies on this when it builds seed 2 anew for each price.
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, spread);
    f.coefficients = SamplePlane(f.layout.paddedWidth, f.layout.paddedHeight);
    for (encoder::Sample& sample : f.coefficients.samples)
        sample = static_cast<encoder::Sample>(std::lround(normal(random)));
    encoder::QuantizerSettings settings;
    settings.baseStep = baseStep;
    settings.omittedLevels = omittedLevels;
    f.channel = encoder::QuantizeChannel(f.coefficients, f.layout, settings);
    return f;
}

// Walks each band's rectangle in the one plane they share, whose rows are paddedWidth apart. The
// low band has the index 3 * levels, 9 for three levels, and is passed over because the optimizer
// does not choose its values.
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

// All 256 entries must lie above zero, those of values the scan never brought included: a zero
// there would let the optimizer take such a value for free.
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

TEST(RateDistortion, TheCountsAreThoseOfTheScansValues) {
    // As quantized, and with trees pruned to roots whose descendants take no symbol.
    for (int omitted : {0, 1, 3}) {
        // A negative lambda is this loop's mark for leaving the channel as quantized, and is never
        // passed to OptimizeDetails.
        for (double lambda : {-1.0, 200.0}) {
            Fixture f = Quantized(7, 12, 6, omitted);
            if (lambda >= 0) {
                encoder::DetailScratch scratch;
                // The costs are worked out as an argument before the choices begin to rewrite the
                // channel, so they price the values as first quantized.
                encoder::OptimizeDetails(
                    f.coefficients, f.layout, 1.0, lambda,
                    encoder::LevelCostsOf(encoder::ScanChannel(f.channel, f.layout)), f.channel,
                    scratch);
            }
            const encoder::ChannelScan scan = encoder::ScanChannel(f.channel, f.layout);
            const std::vector<encoder::LevelCounts> counts =
                encoder::CountChannel(f.channel, f.layout);
            ASSERT_EQ(counts.size(), scan.levelStarts.size());
            for (std::size_t level = 0; level < counts.size(); ++level) {
                // A level's values run up to the start of the next level, the last level's to the
                // end of the details. Starts of 0, 16 and 80 with 300 values would give 0 to 15,
                // 16 to 79 and 80 to 299.
                const std::size_t end =
                    level + 1 < counts.size() ? scan.levelStarts[level + 1] : scan.details.size();
                encoder::LevelCounts expected{};
                for (std::size_t k = scan.levelStarts[level]; k < end; ++k)
                    ++expected[scan.details[k] + kValueBias];
                EXPECT_EQ(counts[level], expected) << omitted << " omitted, level " << level;
            }
        }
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
        // Seed 2 gives the reference's coefficients again and the costs stay those of the
        // reference, so lambda is all that differs between the three runs.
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
    // The counts stand in the order of the prices, so values[0] is the count at a price of zero,
    // against which the other prices are judged.
    EXPECT_LT(values[1], values[0] / 2);
    EXPECT_EQ(values[2], 0);
}

// Coefficients of one magnitude all weigh alike: as the price of a bit rises they give way to
// zeros a few rows at a time, not all at one price.
TEST(RateDistortion, OneMagnitudeGivesWayAFewRowsAtATime) {
    // Only the layout of this fixture is kept: every coefficient becomes 9, and the channel is
    // quantized again so that values and costs belong to the new coefficients.
    Fixture f = Quantized(5);
    for (encoder::Sample& sample : f.coefficients.samples) sample = 9;
    encoder::QuantizerSettings settings;
    settings.baseStep = 6;
    f.channel = encoder::QuantizeChannel(f.coefficients, f.layout, settings);
    const auto costs = encoder::LevelCostsOf(encoder::ScanChannel(f.channel, f.layout));
    const int all = DetailValuesNotZero(f);
    int left = all, largestFall = 0;
    encoder::DetailScratch scratch;
    // The price climbs by one percent a step, some 926 prices in all. Each step starts from a copy
    // of f at unchanged costs, so the choices at one price do not carry over to the next.
    for (double lambda = 1; lambda < 1e4; lambda *= 1.01) {
        Fixture g = f;
        encoder::OptimizeDetails(g.coefficients, g.layout, 1.0, lambda, costs, g.channel, scratch);
        const int values = DetailValuesNotZero(g);
        // A count that rises gives a negative difference and changes nothing. With 100, 90 and 60
        // values left in turn, the falls are 10 and 30, and 30 is kept.
        largestFall = std::max(largestFall, left - values);
        left = values;
    }
    EXPECT_EQ(left, 0);
    EXPECT_LT(largestFall, all / 4) << all;
}

TEST(RateDistortion, AtNoBitPriceEveryValueIsTheNearest) {
    // Spreads and steps that leave most values small, fractional steps whose reconstructions
    // truncate unevenly, and coefficients far beyond the largest value.
    const struct {
        double spread, baseStep;
    } cases[] = {{12, 6}, {40, 1.3}, {60, 2.6}, {3000, 7.7}, {5, 17.5}};
    unsigned seed = 3;
    for (const auto& c : cases) {
        Fixture f = Quantized(++seed, c.spread, c.baseStep);
        const auto costs = encoder::LevelCostsOf(encoder::ScanChannel(f.channel, f.layout));
        encoder::DetailScratch scratch;
        // At a lambda of zero the bits weigh nothing, whatever the costs hold, and the squared
        // error alone decides.
        encoder::OptimizeDetails(f.coefficients, f.layout, 1.0, 0.0, costs, f.channel, scratch);
        const std::vector<std::int16_t> decoded = encoder::DecodedCoefficients(f.channel, f.layout);
        for (const BandRect& rect : encoder::BandsInScanOrder(f.layout)) {
            if (rect.index == 3 * f.layout.levels) continue;
            const BandScales scales = ScalesOfBand(f.channel.params, rect.index);
            for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
                for (std::uint32_t col = rect.left; col < rect.left + rect.columns; ++col) {
                    const std::size_t i = std::size_t{r} * f.layout.paddedWidth + col;
                    const int coefficient = f.coefficients.samples[i];
                    // The search starts at the error of a zero and tries the whole range of
                    // values, so it does not depend on the optimizer's narrower set of candidates.
                    int nearest = std::abs(coefficient);
                    for (int v = -encoder::kLargestDetailValue; v <= encoder::kLargestDetailValue;
                         ++v)
                        nearest = std::min(nearest, std::abs(coefficient - Coefficient(v, scales)));
                    // Errors are compared rather than values because two values can be equally
                    // near: a coefficient of 10 between reconstructions of 7 and 13 is 3 away from
                    // both, and either passes.
                    EXPECT_EQ(std::abs(coefficient - decoded[i]), nearest)
                        << "spread " << c.spread << ", step " << c.baseStep << ", band "
                        << rect.index << ", coefficient " << coefficient;
                }
            }
        }
    }
}

}  // namespace

}  // namespace kvr
