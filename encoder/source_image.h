// A picture as the image readers deliver it to the encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvr::encoder {

// Rows top-down, each `width` pixels of `channels` bytes with no padding: 3 for red, green,
// blue, 1 for grey.
struct SourceImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 3;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* Row(std::uint32_t y) const {
        return pixels.data() + std::size_t{y} * width * static_cast<std::size_t>(channels);
    }
};

}  // namespace kvr::encoder
