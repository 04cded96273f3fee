// Turning reconstructed planes into bitmap rows: YIQ into three bytes per pixel, Y alone into
// one grey byte.
//
// Plane row 0 becomes the first row in memory, the bottom line of the bottom-up bitmap. Rows are
// followed by their alignment to 4 bytes, written as 0. Colour pixels are
// stored blue, green, red, except for files of version 2.3, whose pixels are stored red, green,
// blue. The image operations convert the finished `width` x `height` image; the level
// operations convert a level of w x h samples that still carries the gain of the `divisor`
// (2^k) steps not yet run, dividing each sample by it with truncation toward zero.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

namespace kvr {

void ConvertYiqImage(const DecoderContext& context, std::uint8_t* destination);
void ConvertYiqImageV3(const DecoderContext& context, std::uint8_t* destination);
void ConvertGreyImage(const DecoderContext& context, std::uint8_t* destination);

// One row of the finished image, with its alignment bytes, from the rows of its samples: Y, I
// and Q in the byte order of the file's version, or Y alone.
void ConvertYiqImageRow(const DecoderContext& context, const std::int16_t* y,
                        const std::int16_t* i, const std::int16_t* q, std::uint8_t* destination);
void ConvertGreyImageRow(const DecoderContext& context, const std::int16_t* y,
                         std::uint8_t* destination);

void ConvertYiqLevel(const DecoderContext& context, std::uint8_t* destination, std::uint32_t w,
                     std::uint32_t h, int divisor);
void ConvertYiqLevelV3(const DecoderContext& context, std::uint8_t* destination, std::uint32_t w,
                       std::uint32_t h, int divisor);
void ConvertGreyLevel(const DecoderContext& context, std::uint8_t* destination, std::uint32_t w,
                      std::uint32_t h, int divisor);

}  // namespace kvr
