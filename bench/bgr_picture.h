// The pictures the quantizer benchmark works on: width x height triples, blue first, row after
// row without padding, as the quantizer reads them; and the few files it exchanges with other
// tools, which are binary PPM (red first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/status.h"

namespace kvr {

struct BgrPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> triples;
};

// Slow waves crossing in all three components: smooth, yet its colours spread through much of
// the colour cube, so median cut has real choices to make.
BgrPicture SmoothSyntheticPicture(std::uint32_t width, std::uint32_t height);

// Reads an 8-bit binary PPM, such as `djpeg -pnm` writes.
Status ReadPpmPicture(const std::string& path, BgrPicture& picture);

// Writes `entries` palette triples (blue first) as a PPM one pixel high, the form in which other
// tools take a colour map.
Status WritePpmPalette(const std::string& path, const std::uint8_t* palette, int entries);

}  // namespace kvr
