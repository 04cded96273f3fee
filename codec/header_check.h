// The check of a file's header before anything is allocated for it: whether it is a picture of
// a version this decoder reads, of a size it can make and within the pixel limit.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"
#include "kvr/kvr.h"

namespace kvr {

// The signature letters and a readable version, in the first `length` bytes.
bool HasReadableSignature(const std::uint8_t* bytes, std::uint64_t length);

bool IsKnownColourType(int colourType);

// 24 for colour, 8 for grey, and 24 for any other colour type.
std::int16_t BitsPerPixelOfColourType(int colourType);

// Checks the header of the file held by the context (fileData, fileLength) and fills width,
// height, colourType, levels and bitsPerPixel. KVR_OK, or the reason of the refusal.
[[nodiscard]] kvr_status CheckHeader(DecoderContext& context, std::uint64_t maxPixels);

}  // namespace kvr
