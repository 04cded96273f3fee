// From the picture's pixels to the planes the encoder codes: RGB to YIQ, the inverse of the
// conversion the decoder applies, or grey alone.
//
// The decoder adds the luminance channel's sample offset and looks chrominance up in its
// tables, each floor(K v / 1024); the slopes of those tables are the map the encoder inverts,
// read from the tables themselves so that both sides agree on it, and each pixel then takes the
// integers that come back nearest its colour through the tables themselves. The luminance plane
// holds Y less kLumaCentre, which the file's offset gives back. Plane row 0 is the picture's bottom
// line; the padding beyond the picture repeats its last column and row, which keeps the
// padding's details small.
#pragma once

#include <vector>

#include "encoder/image_layout.h"
#include "encoder/sample_plane.h"
#include "encoder/source_image.h"

namespace kvr::encoder {

inline constexpr int kLumaCentre = 128;

struct ColourMatrix {
    double m[3][3];
};

// YIQ to red, green, blue as the decoder's tables apply it, and its inverse.
const ColourMatrix& RgbFromYiq();
const ColourMatrix& YiqFromRgb();

// The grey value of a pixel of `channels` bytes (red, green, blue; or grey), which a grey file
// of a colour picture holds.
int GreyOfPixel(const std::uint8_t* pixel, int channels);

struct ColourOptions {
    bool grey = false;         // code the luminance of a colour picture alone
    bool swapRedBlue = false;  // for files whose decoded pixels come out red first
};

// One plane for grey (a grey picture, or `grey`), three (Y, I, Q) otherwise.
std::vector<SamplePlane> ForwardColourPlanes(const SourceImage& image, const ImageLayout& layout,
                                             const ColourOptions& options);

}  // namespace kvr::encoder
