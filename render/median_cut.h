// Choosing a palette for an image by median cut over the quantizer's cell histogram.
#pragma once

#include <cstdint>

#include "render/palette_quantizer.h"

namespace kvr {

// A box of cells, bounds inclusive. `spread` is the squared extent with each cell step weighed
// 8 (blue), 12 (green) and 16 (red), 0 exactly for a single cell; `occupiedCells` counts the
// cells inside that hold pixels.
struct ColorBox {
    std::int32_t blueMin;
    std::int32_t blueMax;
    std::int32_t greenMin;
    std::int32_t greenMax;
    std::int32_t redMin;
    std::int32_t redMax;
    std::int32_t spread;
    std::int32_t occupiedCells;
};

// Counts the pixels into the cell table (which must be all zero) and writes up to
// requestedColors entries into colorMap, setting paletteSize. False when the box list
// cannot be had or there are no pixels. The counts stay in the cell table.
[[nodiscard]] bool ComputeMedianCutPalette(PaletteQuantizer& quantizer, const std::uint8_t* pixels);

// Narrows the box to the cells that hold pixels, blue first, then green, then red, and
// recomputes its spread and occupied cells.
void ShrinkBox(const PaletteQuantizer& quantizer, ColorBox& box);

// Splits boxes of the list, which has room for `requested`, until `requested` exist or none can
// be split; returns the number of boxes.
int SplitBoxes(const PaletteQuantizer& quantizer, ColorBox* boxes, int count, int requested);

}  // namespace kvr
