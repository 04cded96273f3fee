// Drawing an image into its window while it is reconstructed: before each step of the inverse
// transform the level reconstructed so far is converted, mapped to a palette on palette
// displays, and stretched over the whole window, so the picture sharpens step by step.
//
// A level k steps short of the end is (paddedWidth >> k) x (paddedHeight >> k) samples of 2^k
// times their final size. It is converted into the bitmap's own pixel area, which the final
// conversion overwrites afterwards; only palette displays need blocks of their own.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"
#include "render/palette_tables.h"

// The uniform palette as the quantizer receives it when a colour level is drawn on a palette
// display without a palette from the instance; module-wide, rebuilt for each such image.
extern PaletteTriples uniformTriples;

// Reconstructs and converts the image as RenderAtOnce does, drawing every level into the
// context's window on the way. Returns 0, or 1 when a transform step or the mapping of a colour
// level fails.
[[nodiscard]] std::int16_t RenderIncrementally(DecoderContext& context, std::uint8_t* outputBits);

// Draws level `step` (0: the coarsest) of a grey or a colour image. A grey level that cannot be
// mapped to the palette is not drawn; a colour level that cannot be returns 1.
void DrawGreyLevel(DecoderContext& context, int step, HDC dc);
[[nodiscard]] std::int16_t DrawColourLevel(DecoderContext& context, int step, HDC dc);

// Maps the 24-bit h x w level at outputBits to 8-bit indices into `destination`, with rows
// padded to 4 bytes. The context's sizes must be those of the level. Returns 0, or 1.
[[nodiscard]] std::int16_t IndexColourLevel(DecoderContext& context, std::uint8_t* destination,
                                            std::uint32_t h, std::uint32_t w);

// Fills a level's drawing header: 8 bits with 256 colours for grey images and palette
// displays, 24 bits otherwise; bottom-up, one plane, no compression.
void SetDrawHeader(const DecoderContext& context, int colourType, std::uint8_t* header,
                   std::uint32_t w, std::uint32_t h);
