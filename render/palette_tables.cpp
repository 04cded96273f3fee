/*
 * Builds the three shared palettes during compilation, so they are ready before any run-time
 * initialiser could read them. The fixed palette is joined from a leading list, the colour cube
 * without its corners, and a trailing list. An entry's position is its index, so inserting or
 * reordering a colour changes the meaning of the indices after it.
 */
#include "render/palette_tables.h"

#include <initializer_list>
#include <iterator>

namespace kvr {

namespace {

struct Triple {
    std::uint8_t blue, green, red;
};

// These 17 colours take entries 0 to 16, so the cube starts at entry 17.
constexpr Triple kLeadingColours[] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {240, 202, 166},
    {179, 172, 200}, {167, 160, 186}, {140, 136, 179}, {167, 154, 66},  {136, 126, 47},
    {103, 95, 26},   {60, 55, 0},
};

// These 31 colours take entries 225 to 255. The last seven are the cube corners other than black,
// which BuildFixedPalette leaves out of the cube.
constexpr Triple kTrailingColours[] = {
    {204, 255, 255}, {0, 146, 170},   {0, 146, 255},   {0, 182, 0},     {0, 182, 85},
    {0, 182, 170},   {0, 182, 255},   {0, 219, 0},     {0, 219, 85},    {0, 219, 170},
    {0, 219, 255},   {0, 255, 85},    {0, 255, 170},   {36, 0, 0},      {36, 0, 85},
    {36, 0, 170},    {36, 0, 255},    {36, 36, 85},    {36, 36, 170},   {36, 36, 255},
    {36, 73, 0},     {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
    {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},
    {255, 255, 255},
};

// True for the eight colours whose components are all 0 or 255; black stands first in the leading
// list.
constexpr bool IsCubeCorner(int blue, int green, int red) {
    for (int component : {blue, green, red}) {
        if (component != 0 && component != 255) return false;
    }
    return true;
}

constexpr PaletteTriples BuildFixedPalette() {
    PaletteTriples palette{};
    int entry = 0;
    auto append = [&](Triple t) {
        palette[3 * entry] = t.blue;
        palette[3 * entry + 1] = t.green;
        palette[3 * entry + 2] = t.red;
        ++entry;
    };
    for (Triple t : kLeadingColours) append(t);
    // The cube in lexicographic order of (blue, green, red), less the corners that stand at
    // entry 0 and at the end of the table.
    for (int blue = 0; blue <= 255; blue += 51) {
        for (int green = 0; green <= 255; green += 51) {
            for (int red = 0; red <= 255; red += 51) {
                if (IsCubeCorner(blue, green, red)) continue;
                append({static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                        static_cast<std::uint8_t>(red)});
            }
        }
    }
    for (Triple t : kTrailingColours) append(t);
    return palette;
}

constexpr PaletteTriples BuildUniformPalette() {
    PaletteTriples palette{};
    for (int i = 0; i < kPaletteEntries; ++i) {
        palette[3 * i] = static_cast<std::uint8_t>((i >> 6) * 64);
        palette[3 * i + 1] = static_cast<std::uint8_t>(((i >> 3) & 7) * 32);
        palette[3 * i + 2] = static_cast<std::uint8_t>((i & 7) * 32);
    }
    return palette;
}

constexpr PaletteTriples BuildGreyRamp() {
    PaletteTriples ramp{};
    // Three bytes in a row share one value: bytes 0 to 2 hold 0 and bytes 765 to 767 hold 255.
    for (int i = 0; i < kPaletteBytes; ++i) ramp[i] = static_cast<std::uint8_t>(i / 3);
    return ramp;
}

// The cube gives 6 * 6 * 6 - 8 = 208 entries, and 17 + 208 + 31 = 256. A shorter list would
// otherwise leave black entries at the end.
static_assert(std::size(kLeadingColours) + 208 + std::size(kTrailingColours) == kPaletteEntries);

}  // namespace

// constinit makes the build fail if a table would need initialising at run time.
constinit const PaletteTriples fixedPalette = BuildFixedPalette();
constinit const PaletteTriples uniformPalette = BuildUniformPalette();
constinit const PaletteTriples greyRamp = BuildGreyRamp();

}  // namespace kvr
