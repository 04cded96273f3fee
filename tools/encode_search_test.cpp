/*
 * Checks the search from outside, by decoding or re-encoding what it returns instead of relying on
 * its own report. One synthetic picture serves every case, searched with default settings, so the
 * levels are left for the search to choose. Size targets are checked for fit, closeness and trial
 * count, PSNR targets for reaching the aim without much excess, and both kinds for failing when
 * out of reach.
 */
#include "tools/encode_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/decoded_picture.h"

namespace kvr {

namespace {

// The fixed seed repeats the picture from run to run, though another standard library may draw
// other jitter from it.
kvr::encoder::SourceImage Photo() {
    std::mt19937 random(4);
    std::uniform_int_distribution<int> jitter(-5, 5);
    kvr::encoder::SourceImage image{120, 90, 3, {}};
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double value = 128 + 90 * std::sin(0.05 * x * (c + 1)) * std::cos(0.07 * y);
                // The wave spans 38 to 218 and the jitter adds at most 5 either way, so the clamp
                // never flattens a value.
                image.pixels.push_back(static_cast<std::uint8_t>(
                    std::clamp(static_cast<int>(value) + jitter(random), 0, 255)));
            }
        }
    }
    return image;
}

TEST(SearchQuality, FindsTheLargestFileWithinASize) {
    const kvr::encoder::SourceImage image = Photo();
    for (double bytes : {800.0, 3000.0, 9000.0}) {
        kvr::tool::SearchResult result;
        int trials = 0;
        ASSERT_TRUE(kvr::tool::SearchQuality(image, {},
                                             {kvr::tool::QualityTarget::Kind::Size, bytes}, result,
                                             [&](double, std::size_t, double) { ++trials; })
                        .ok());
        EXPECT_LE(result.encoded.file.size(), bytes);
        // The bound mirrors kSizeTolerance: for 800 bytes, a file of 792 to 800 passes.
        EXPECT_GE(result.encoded.file.size(), 0.99 * bytes) << bytes;
        // Matches kMostSizeTrials; a trial whose encoding fails is not reported, so it is not
        // counted here.
        EXPECT_LE(trials, 16);
        // The error of the kept file is measured, as that of a single encoding.
        kvr::encoder::SourceImage decoded;
        ASSERT_TRUE(kvr::tool::DecodeToPicture(result.encoded.file, decoded).ok());
        EXPECT_DOUBLE_EQ(result.encoded.error.Psnr(), kvr::tool::PsnrBetween(image, decoded));
    }
}

TEST(SearchQuality, FindsTheSmallestFileThatReachesAPsnr) {
    const kvr::encoder::SourceImage image = Photo();
    // Prepared at the default levels, while the result may come from a second search at others.
    kvr::encoder::PreparedImage prepared;
    ASSERT_TRUE(kvr::encoder::PrepareImage(image, {}, prepared).ok());
    for (double psnr : {28.0, 34.0, 40.0}) {
        kvr::tool::SearchResult result;
        ASSERT_TRUE(kvr::tool::SearchQuality(image, {},
                                             {kvr::tool::QualityTarget::Kind::Psnr, psnr}, result)
                        .ok());
        kvr::encoder::SourceImage decoded;
        ASSERT_TRUE(kvr::tool::DecodeToPicture(result.encoded.file, decoded).ok());
        EXPECT_GE(kvr::tool::PsnrBetween(image, decoded), psnr);
        // A slightly lower quality would miss the target.
        kvr::encoder::EncodedImage lower;
        // Ten bisections leave a bracket about 0.1 wide, so a whole step down passes its failing
        // end.
        ASSERT_TRUE(
            kvr::encoder::EncodePrepared(prepared, std::max(1.0, result.quality - 1), lower).ok());
        // The slack lets the lower file still exceed the target slightly: for 34 dB it must stay
        // under 34.5.
        EXPECT_LT(lower.error.Psnr(), psnr + 0.5) << psnr;
    }
}

TEST(SearchQuality, FailsWhenNoQualityMeetsTheTarget) {
    const kvr::encoder::SourceImage image = Photo();
    kvr::tool::SearchResult result;
    EXPECT_FALSE(
        kvr::tool::SearchQuality(image, {}, {kvr::tool::QualityTarget::Kind::Size, 50}, result)
            .ok());
    // Fails after a single trial, since the highest quality is tried first.
    EXPECT_FALSE(
        kvr::tool::SearchQuality(image, {}, {kvr::tool::QualityTarget::Kind::Psnr, 90}, result)
            .ok());
}

}  // namespace

}  // namespace kvr
