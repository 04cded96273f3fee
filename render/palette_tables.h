// The palettes of 8-bit output, each 256 triples in the order blue, green, red (768 bytes), the
// order of a bitmap's colour-table entries.
#pragma once

#include <array>
#include <cstdint>

namespace kvr {

inline constexpr int kPaletteEntries = 256;
inline constexpr int kPaletteBytes = 3 * kPaletteEntries;

using PaletteTriples = std::array<std::uint8_t, kPaletteBytes>;

// The fixed palette that every image on a page shares by default: 16 system-style colours,
// the 6 x 6 x 6 colour cube (its corners at entries 0 and 249..255) and further listed colours.
extern const PaletteTriples fixedPalette;

// An 8 x 8 x 4 lattice for drawing colour levels when no palette was handed in: entry i is blue
// (i >> 6) * 64, green ((i >> 3) & 7) * 32, red (i & 7) * 32, so red varies fastest.
extern const PaletteTriples uniformPalette;

// Entry i is (i, i, i).
extern const PaletteTriples greyRamp;

}  // namespace kvr
