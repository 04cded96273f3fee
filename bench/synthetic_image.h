// A compressed colour image made up for timing the decoder: a valid header and channels whose
// coefficients follow the skewed distribution of real pictures (small values far more often
// than large ones, larger ones in coarser bands), coded exactly as a real file is.
#pragma once

#include <cstdint>
#include <vector>

namespace kvr {

std::vector<std::uint8_t> SyntheticColourFile(std::uint16_t width, std::uint16_t height,
                                              std::uint16_t levels, unsigned seed);

}  // namespace kvr
