// The nearest palette entry of every cell, found lazily a block of 4 x 8 x 4 cells at a time and
// kept in the quantizer's cell table as index + 1.
#pragma once

#include <cstdint>

#include "render/palette_quantizer.h"

namespace kvr {

// A block spans 32 component units on every axis: 4 blue, 8 green and 4 red cells, numbered
// with blue outermost and red innermost.
inline constexpr int kBlockBlueCells = 4;
inline constexpr int kBlockGreenCells = 8;
inline constexpr int kBlockRedCells = 4;

// Fills every cell of the block that holds the given cell with its nearest entry + 1.
void FillCacheBlock(PaletteQuantizer& quantizer, int blueCell, int greenCell, int redCell);

// Lists, in increasing order, the palette entries that can be the nearest to some cell of the
// block whose first cell centre is (blueLo, greenLo, redLo); returns how many there are.
int FindCandidateColors(const PaletteQuantizer& quantizer, int blueLo, int greenLo, int redLo,
                        std::uint8_t* candidates);

}  // namespace kvr
