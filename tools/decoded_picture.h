// The picture that a compressed file shows, decoded by the library for a display of 24 bits per
// pixel, and its distance from the picture it was made from.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/reconstruction.h"
#include "encoder/source_image.h"
#include "support/status.h"

namespace kvr::tool {

// Whether the decoded packed bitmap shows a grey picture: 8 bits over the grey ramp.
bool IsGreyBitmap(const std::uint8_t* bitmap);

// The pixels of a decoded packed bitmap: red, green, blue, or grey when it has 8 bits per pixel
// over the grey ramp.
encoder::SourceImage PictureOfBitmap(const std::uint8_t* bitmap);

// Decodes `file` for a display of 24 bits per pixel, as the plug-in shows it.
Status DecodeToPicture(const std::vector<std::uint8_t>& file, encoder::SourceImage& picture);

// The squared error over every colour of every pixel, and its peak signal-to-noise ratio in dB
// (infinite for equal pictures). A colour source is compared with a grey picture through its
// luminance.
encoder::DecodedError ErrorBetween(const encoder::SourceImage& source,
                                   const encoder::SourceImage& decoded);
double PsnrBetween(const encoder::SourceImage& source, const encoder::SourceImage& decoded);

}  // namespace kvr::tool
