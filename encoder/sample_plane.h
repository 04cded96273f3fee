// A channel's samples or transform coefficients while the encoder works on them: a padded plane
// of integers, row 0 being the bottom line of the picture as in the decoder's planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvr::encoder {

using Sample = std::int32_t;

struct SamplePlane {
    std::uint32_t width = 0;  // the padded width, the row stride
    std::uint32_t height = 0;
    std::vector<Sample> samples;

    SamplePlane() = default;
    SamplePlane(std::uint32_t w, std::uint32_t h)
        : width(w), height(h), samples(std::size_t{w} * h, 0) {}

    Sample* Row(std::uint32_t r) { return samples.data() + std::size_t{r} * width; }
    const Sample* Row(std::uint32_t r) const { return samples.data() + std::size_t{r} * width; }
};

}  // namespace kvr::encoder
