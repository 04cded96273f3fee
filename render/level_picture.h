// The picture of a level while the image is reconstructed, as it is drawn before each step of
// the inverse transform: converted to pixels and, on palette displays, mapped to a palette.
//
// A level k steps short of the end is (paddedWidth >> k) x (paddedHeight >> k) samples of 2^k
// times their final size. It is converted into the bitmap's own pixel area, which the final
// conversion overwrites afterwards; only palette displays need blocks of their own.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"
#include "kvr/kvr.h"
#include "render/palette_tables.h"

namespace kvr {

// What one picture of a level is drawn from: drawInfo (header and colours) and its rows.
struct LevelPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* bits = nullptr;  // null: the level has no picture to draw
    std::uint8_t* ownBits = nullptr;     // a block of the picture's own, freed with it

    LevelPicture() = default;
    ~LevelPicture();
    LevelPicture(const LevelPicture&) = delete;
    LevelPicture& operator=(const LevelPicture&) = delete;
};

// The colours the levels are drawn with: the context's palette where 8-bit levels are mapped
// onto it, the grey ramp for other grey images, and `uniform` for colour levels on palette
// displays without a palette. Written into the colour entries of drawInfo.
void FillLevelColours(DecoderContext& context, const PaletteTriples& uniform);

// Makes the picture of level `step` (0: the coarsest). A grey level that cannot be mapped to
// the palette is left without a picture; a colour level that cannot be answers
// KVR_ERROR_OUT_OF_MEMORY.
[[nodiscard]] kvr_status MakeLevelPicture(DecoderContext& context, int step,
                                          PaletteTriples& uniform, LevelPicture& picture);

// Maps the 24-bit w x h level at outputBits to 8-bit indices into `destination`, with rows
// padded to 4 bytes. The context's sizes must be those of the level. False when it cannot.
[[nodiscard]] bool IndexColourLevel(DecoderContext& context, std::uint8_t* destination,
                                    std::uint8_t* palette, std::uint32_t w, std::uint32_t h);

// Fills a level's drawing header: 8 bits with 256 colours for grey images and palette
// displays, 24 bits otherwise; bottom-up, one plane, no compression.
void SetDrawHeader(const DecoderContext& context, int colourType, std::uint8_t* header,
                   std::uint32_t w, std::uint32_t h);

}  // namespace kvr
