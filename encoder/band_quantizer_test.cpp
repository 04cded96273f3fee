#include "encoder/band_quantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

#include "codec/channel_stream.h"
#include "codec/inverse_transform.h"
#include "encoder/synthesis_gains.h"

namespace kvr {

namespace {

using encoder::ImageLayout;
using encoder::SamplePlane;

// EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
// failure the test carries on with whatever layout there is.
ImageLayout Layout(std::uint32_t width, std::uint32_t height, int levels) {
    ImageLayout layout;
    EXPECT_TRUE(encoder::MakeImageLayout(width, height, levels, layout).ok());
    return layout;
}

SamplePlane Coefficients(const ImageLayout& layout, int spread, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-spread, spread);
    SamplePlane plane(layout.paddedWidth, layout.paddedHeight);
    for (encoder::Sample& sample : plane.samples) sample = value(random);
    return plane;
}

TEST(BandQuantizer, TheDecodersRescalingLandsNearEveryCoefficient) {
    const ImageLayout layout = Layout(64, 64, 3);
    for (double baseStep : {1.0, 3.7, 20.0, 400.0}) {
        for (int spread : {50, 3000, 30000}) {
            const SamplePlane coefficients = Coefficients(layout, spread, spread);
            encoder::QuantizerSettings settings;
            settings.baseStep = baseStep;
            const encoder::QuantizedChannel channel =
                encoder::QuantizeChannel(coefficients, layout, settings);
            const std::vector<std::int16_t> decoded = encoder::DecodedCoefficients(channel, layout);
            for (const BandRect& rect : encoder::BandsInScanOrder(layout)) {
                const ChannelParams& params = channel.params;
                const int b = rect.index;
                ASSERT_GT(params.scaleDen[b], 0);
                ASSERT_EQ(params.negScaleNum[b], -params.posScaleNum[b]);
                const double step = double{1.0} * params.posScaleNum[b] / params.scaleDen[b];
                const bool lowPass = b == 3 * layout.levels;
                const int largest = lowPass ? 127 : 126;
                // Where a value's bin begins: halfway from the reconstruction below to its own,
                // and for 1 no lower than halfway to the step.
                const BandScales scales = ScalesOfBand(params, b);
                auto binStart = [&](int value) {
                    const double below = Coefficient(value - 1, scales);
                    const auto start =
                        static_cast<float>(below + 0.5 * (Coefficient(value, scales) - below));
                    return value == 1 ? std::max(start, static_cast<float>(0.5 * scales.positive))
                                      : start;
                };
                for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
                    for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                        const std::size_t i = std::size_t{r} * layout.paddedWidth + c;
                        const int v = channel.values[i];
                        ASSERT_LE(std::abs(v), largest);
                        const float magnitude =
                            std::fabs(static_cast<float>(coefficients.samples[i]));
                        const int m = std::abs(v);
                        EXPECT_TRUE((m == 0 || magnitude >= binStart(m)) &&
                                    (m == largest || magnitude < binStart(m + 1)))
                            << "value " << v << " of coefficient " << coefficients.samples[i]
                            << ", step " << step;
                        // Negative values stay negative; nothing is further off than a step
                        // (the range is never exceeded, the step only grows to hold it).
                        EXPECT_TRUE(v >= 0 || decoded[i] < 0);
                        EXPECT_LE(std::abs(decoded[i] - coefficients.samples[i]), step + 1)
                            << "step " << step << ", coefficient " << coefficients.samples[i];
                    }
                }
            }
        }
    }
}

TEST(BandQuantizer, OmittedLevelsGetNoValuesAndNoScale) {
    const ImageLayout layout = Layout(32, 32, 3);
    encoder::QuantizerSettings settings;
    settings.omittedLevels = 1;
    const encoder::QuantizedChannel channel =
        encoder::QuantizeChannel(Coefficients(layout, 100, 1), layout, settings);
    // With one level omitted, its three bands come first in the index order; band 3 belongs to the
    // next level, which is still coded.
    for (int band = 0; band < 3; ++band) EXPECT_EQ(channel.params.scaleDen[band], 0);
    // Column 20 of the lower rows lies in the diagonal quarter of the omitted level.
    for (std::uint32_t r = 16; r < 32; ++r) EXPECT_EQ(channel.values[r * 32 + 20], 0);
    EXPECT_GT(channel.params.scaleDen[3], 0);
}

TEST(BandQuantizer, QualitiesStepFromCoarseToFinest) {
    double previous = INFINITY;
    for (double quality = 1; quality <= 100; quality += 1) {
        const double step = encoder::BaseStepOfQuality(quality);
        EXPECT_LT(step, previous) << quality;
        previous = step;
    }
    EXPECT_EQ(encoder::BaseStepOfQuality(100), 1);
    for (double quality : {1.0, 30.0, 50.0, 75.0, 99.5, 100.0})
        EXPECT_NEAR(encoder::QualityOfBaseStep(encoder::BaseStepOfQuality(quality)), quality, 1e-6);
}

// Below a step of 2 the decoder brings 1 back as 1, yet a coefficient of 1 leaves the zero bin
// only where the step itself (not its truncated first value) puts the bin's edge below 1.
TEST(BandQuantizer, TheZeroBinFollowsTheStepBelowTwo) {
    const ImageLayout layout = Layout(32, 32, 2);
    const SamplePlane coefficients = Coefficients(layout, 1, 7);
    const double rounding = 0.35;
    const BandRect finest = encoder::BandsInScanOrder(layout).back();
    for (double step : {1.0, 1.3, 1.8, 1.99}) {
        encoder::QuantizerSettings settings;
        settings.detailRounding = rounding;
        settings.baseStep = step * std::sqrt(encoder::SynthesisGain(layout.levels, finest.index));
        const encoder::QuantizedChannel channel =
            encoder::QuantizeChannel(coefficients, layout, settings);
        const bool zeroed = (1 - rounding) * step > 1;
        for (std::uint32_t r = finest.top; r < finest.top + finest.rows; ++r) {
            for (std::uint32_t c = finest.left; c < finest.left + finest.columns; ++c) {
                const std::size_t i = std::size_t{r} * layout.paddedWidth + c;
                ASSERT_EQ(channel.values[i], zeroed ? 0 : coefficients.samples[i]) << step;
            }
        }
    }
}

// The bits of each coded level's detail values, pooled, at their own frequencies, a sign apart.
double PooledDetailBits(const encoder::QuantizedChannel& channel, const ImageLayout& layout,
                        int omittedLevels) {
    std::vector<std::vector<double>> counts(static_cast<std::size_t>(layout.levels),
                                            std::vector<double>(128, 0.0));
    for (const BandRect& rect : encoder::BandsInScanOrder(layout)) {
        const int level = encoder::LevelOfBand(layout.levels, rect.index);
        if (rect.index == 3 * layout.levels || level >= layout.levels - omittedLevels) continue;
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c)
                ++counts[level][std::abs(channel.values[std::size_t{r} * layout.paddedWidth + c])];
        }
    }
    double bits = 0;
    for (const std::vector<double>& level : counts) {
        double total = 0;
        for (double n : level) total += n;
        for (std::size_t v = 0; v < level.size(); ++v) {
            if (level[v] > 0) bits += level[v] * (std::log2(total / level[v]) + (v > 0 ? 1 : 0));
        }
    }
    return bits;
}

TEST(BandQuantizer, BitsFromMagnitudesAreThoseOfTheQuantizedValues) {
    const ImageLayout layout = Layout(96, 64, 4);
    for (double baseStep : {1.0, 6.5, 40.0}) {
        for (int spread : {20, 3000}) {
            for (int omitted : {0, 2}) {
                const SamplePlane coefficients = Coefficients(layout, spread, spread + omitted);
                encoder::QuantizerSettings settings;
                settings.baseStep = baseStep;
                settings.omittedLevels = omitted;
                settings.detailRounding = 0.33;
                const std::vector<encoder::Magnitudes> magnitudes =
                    encoder::BandMagnitudes(coefficients, layout);
                const encoder::QuantizedChannel channel =
                    encoder::QuantizeChannel(coefficients, layout, settings, magnitudes);
                EXPECT_NEAR(encoder::DetailBitsOfMagnitudes(layout, settings, magnitudes),
                            PooledDetailBits(channel, layout, omitted), 1e-6)
                    << baseStep << " " << spread << " " << omitted;
            }
        }
    }
}

// Every quality's steps on the ladders, those of coefficients as they come and of magnitudes
// whose best step lies between the ends of the steps tried: mostly small, some a good deal
// larger and a very few far larger still, which the best step clips.
TEST(BandQuantizer, StepsOnTheLaddersAreThoseWorkedOutAfresh) {
    const ImageLayout layout = Layout(128, 96, 4);
    std::vector<std::vector<encoder::Magnitudes>> cases;
    std::vector<SamplePlane> planes;
    for (int spread : {3000, 30000}) {
        planes.push_back(Coefficients(layout, spread, spread));
        cases.push_back(encoder::BandMagnitudes(planes.back(), layout));
    }
    for (auto [cluster, largest] : {std::pair{1100, 2000}, std::pair{160, 200}}) {
        encoder::Magnitudes threeSizes(static_cast<std::size_t>(largest) + 1, 0);
        for (int m = 0; m <= 40; ++m) threeSizes[m] = 5000;
        threeSizes[cluster] = 200;
        threeSizes[largest] = 1;
        cases.push_back(std::vector<encoder::Magnitudes>(BandCount(layout.levels), threeSizes));
        cases.back().back().clear();  // the low band's
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::vector<encoder::Magnitudes>& magnitudes = cases[k];
        const std::vector<encoder::StepLadder> ladders = encoder::BandStepLadders(magnitudes, 0.33);
        for (double baseStep = 1.0; baseStep < 2000; baseStep *= 1.03) {
            encoder::QuantizerSettings settings;
            settings.baseStep = baseStep;
            settings.detailRounding = 0.33;
            EXPECT_EQ(encoder::DetailBitsOfMagnitudes(layout, settings, magnitudes, ladders),
                      encoder::DetailBitsOfMagnitudes(layout, settings, magnitudes))
                << k << " " << baseStep;
            if (k >= planes.size()) continue;
            const encoder::QuantizedChannel fresh =
                encoder::QuantizeChannel(planes[k], layout, settings, magnitudes);
            const encoder::QuantizedChannel looked =
                encoder::QuantizeChannel(planes[k], layout, settings, magnitudes, ladders);
            EXPECT_EQ(looked.values, fresh.values) << baseStep;
            for (int band = 0; band < BandCount(layout.levels); ++band) {
                EXPECT_EQ(looked.params.posScaleNum[band], fresh.params.posScaleNum[band]);
                EXPECT_EQ(looked.params.scaleDen[band], fresh.params.scaleDen[band]);
            }
        }
    }
}

// The energy within the picture of the decoder's own synthesis of one large coefficient at
// (row, column) of a band.
double MeasuredGain(const ImageLayout& layout, const BandRect& rect, std::uint32_t row,
                    std::uint32_t column) {
    // Large against the rounding, yet within 16 bits where a detail band's corner comes back
    // 3.5 x 1.75 times.
    constexpr int kAmplitude = 4000;
    std::vector<std::int16_t> plane(std::size_t{layout.paddedWidth} * layout.paddedHeight, 0);
    plane[(rect.top + row) * layout.paddedWidth + rect.left + column] = kAmplitude;
    DecoderContext context = encoder::LayoutContext(layout);
    EXPECT_TRUE(SynthesizeAllLevels(context, plane.data(), Channel::Y));
    double energy = 0;
    for (std::uint32_t r = 0; r < layout.height; ++r) {
        for (std::uint32_t c = 0; c < layout.width; ++c) {
            const double sample = plane[std::size_t{r} * layout.paddedWidth + c];
            energy += sample * sample;
        }
    }
    return energy / (double{kAmplitude} * kAmplitude);
}

// The gains agree with the decoder's synthesis of one large coefficient inside every band, at
// its edges, where it weighs up to a hundred times more (a detail band's corner), and by the
// padding beyond the picture, which takes part of the response or all of it.
TEST(SynthesisGains, MatchTheDecodersSynthesisOfAnImpulse) {
    // Coarsest bands of 16 x 16, 6 x 12 and 2 x 2 samples; a picture of 100 x 37 in a plane of
    // 104 x 40, and one of 72 x 34 in one of 80 x 48.
    for (const ImageLayout& layout : {Layout(128, 128, 3), Layout(96, 48, 3), Layout(32, 32, 4),
                                      Layout(100, 37, 3), Layout(72, 34, 4)}) {
        for (const BandRect& rect : encoder::BandsInScanOrder(layout)) {
            const encoder::LineGains rows = encoder::RowGains(layout, rect);
            const encoder::LineGains columns = encoder::ColumnGains(layout, rect);
            ASSERT_EQ(rows.gains.size(), rect.rows);
            ASSERT_EQ(columns.gains.size(), rect.columns);
            std::vector<std::uint32_t> someRows = {0, 1, rect.rows / 2, rect.rows - 1};
            std::vector<std::uint32_t> someColumns = {0, 1, rect.columns / 2, rect.columns - 1};
            someRows.insert(someRows.end(), rows.uneven.begin(), rows.uneven.end());
            someColumns.insert(someColumns.end(), columns.uneven.begin(), columns.uneven.end());
            // The decoder's rounding weighs most where little of a response is left.
            const double gain = encoder::SynthesisGain(layout.levels, rect.index);
            for (std::uint32_t r : someRows) {
                for (std::uint32_t c : someColumns) {
                    const double expected = gain * rows.gains[r] * columns.gains[c];
                    EXPECT_NEAR(MeasuredGain(layout, rect, r, c), expected,
                                0.02 * expected + 0.005 * gain)
                        << layout.width << " x " << layout.height << " band " << rect.index
                        << " at " << r << ", " << c;
                }
            }
        }
    }
}

}  // namespace

}  // namespace kvr
