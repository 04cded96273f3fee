#include "encoder/forward_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codec/inverse_transform.h"
#include "encoder/image_layout.h"

namespace kvr {

namespace {

using encoder::SamplePlane;

// A smooth field with edges and some noise, in -128..127.
SamplePlane TestPicture(std::uint32_t width, std::uint32_t height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-8, 8);
    SamplePlane plane(width, height);
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t c = 0; c < width; ++c) {
            const double wave = 60 * std::sin(0.11 * c) * std::cos(0.07 * r);
            const int edge = (c * 3 + r) % 37 < 12 ? 40 : -40;
            plane.Row(r)[c] =
                std::clamp(static_cast<int>(std::lround(wave)) + edge + noise(random), -128, 127);
        }
    }
    return plane;
}

struct SynthesisError {
    int largest;
    double mean;
    double rms;
};

// The decoder's synthesis of the coefficients, against the picture.
SynthesisError ErrorOfSynthesis(const SamplePlane& picture, int levels) {
    SamplePlane coefficients = picture;
    encoder::AnalyzeAllLevels(coefficients, levels);
    std::vector<std::int16_t> plane(coefficients.samples.size());
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = static_cast<std::int16_t>(coefficients.samples[i]);
    encoder::ImageLayout layout{picture.width, picture.height, picture.width, picture.height,
                                levels};
    DecoderContext context = encoder::LayoutContext(layout);
    EXPECT_TRUE(SynthesizeAllLevels(context, plane.data(), Channel::Y));
    int largest = 0;
    double sum = 0, sq = 0;
    for (std::size_t i = 0; i < plane.size(); ++i) {
        largest = std::max(largest, std::abs(plane[i] - picture.samples[i]));
        sum += plane[i] - picture.samples[i];
        sq += (plane[i] - picture.samples[i]) * (plane[i] - picture.samples[i]);
    }
    const double count = static_cast<double>(plane.size());
    return {largest, sum / count, std::sqrt(sq / count)};
}

TEST(ForwardTransform, TheDecodersSynthesisGivesThePictureBackWithinOneUnitOrSo) {
    struct Case {
        std::uint32_t width, height;
        int levels;
    };
    // 4 x 4 levels use only the border formulas; the others mix them with the inner ones.
    const Case cases[] = {{4, 4, 1},   {8, 4, 1},    {16, 16, 2},
                          {64, 32, 3}, {96, 160, 5}, {256, 256, 7}};
    for (const Case& c : cases) {
        const SamplePlane picture = TestPicture(c.width, c.height, c.width + c.height);
        const SynthesisError error = ErrorOfSynthesis(picture, c.levels);
        // The decoder doubles a horizontal detail, so an even column whose distance from its
        // prediction is odd comes back one off; the border formulas may miss by a little more.
        EXPECT_LE(error.largest, 5) << c.width << " x " << c.height << ", " << c.levels;
        EXPECT_LE(std::fabs(error.mean), 0.3) << c.width << " x " << c.height << ", " << c.levels;
        EXPECT_LE(error.rms, 1.2) << c.width << " x " << c.height << ", " << c.levels;
    }
}

}  // namespace

}  // namespace kvr
