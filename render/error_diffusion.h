// Floyd-Steinberg dithering of the quantizer's rows along a serpentine path, as
// palette_quantizer.cpp describes it, through lookups drawn from its palette and tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/palette_quantizer.h"

namespace kvr {

// The bytes of the lookups, which a quantizer that dithers holds in one zeroed block.
std::size_t DitherLookupsBytes();

// Draws the lookups from the quantizer's palette, error curve and clamp table; no cell is known.
void BuildDitherLookups(const PaletteQuantizer& quantizer, DitherLookups& lookups);

// Dithers the next row of pixels into indices; rows alternate in direction, the first running
// left to right.
void DitherNextRow(PaletteQuantizer& quantizer, DitherLookups& lookups, const std::uint8_t* row,
                   std::uint8_t* out);

}  // namespace kvr
