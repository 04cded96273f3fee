// Finding the quality that meets a target: the largest file within a size, or the smallest
// file whose decoded picture reaches a PSNR. Trial files are encoded from the once-transformed
// picture and, for a PSNR, decoded by the plug-in's own steps; for a size the quality is
// predicted from estimates of the sizes, for a PSNR it is bisected.
#pragma once

#include <cstddef>
#include <functional>

#include "encoder/image_encoder.h"
#include "support/status.h"

namespace kvr::tool {

struct QualityTarget {
    enum class Kind { Size, Psnr };
    Kind kind = Kind::Size;
    double value = 0;  // bytes or dB
};

struct SearchResult {
    encoder::EncodedImage encoded;
    double quality = 0;
};

// Called after every trial with its quality, size and, for a PSNR target, its PSNR (else NaN).
using TrialReport = std::function<void(double quality, std::size_t bytes, double psnr)>;

// Prepares the picture with `settings` (for a size, at the levels of the quality it expects,
// unless they are set) and fails when even the extreme quality misses the target. Without
// `measureKept` the error of a file found for a size may be left empty, which can save decoding
// it.
Status SearchQuality(const encoder::SourceImage& image, const encoder::EncoderSettings& settings,
                     const QualityTarget& target, SearchResult& result,
                     const TrialReport& report = {}, bool measureKept = true);

}  // namespace kvr::tool
