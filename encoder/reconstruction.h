// What the decoder will make of the quantized channels, measured against the source picture.
//
// The coefficients are rescaled, synthesised and converted to pixels by the decoder's own
// functions, so the picture compared is the one the decoder shows, byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/band_quantizer.h"
#include "encoder/image_layout.h"
#include "encoder/sample_plane.h"
#include "encoder/source_image.h"

namespace kvr::encoder {

struct DecodedError {
    double squaredSum = 0;      // over every sample of every colour
    std::uint64_t samples = 0;  // pixels times colours

    double Psnr() const;
};

// The mean of each channel's samples, given by their sum over the picture (not its padding),
// less the decoder's synthesis of the channel there.
std::vector<double> MeanPlaneErrors(const std::vector<std::int64_t>& sampleSums,
                                    const ImageLayout& layout,
                                    const std::vector<QuantizedChannel>& channels);

// `lumaOffset` is the luminance channel's sample offset; `redFirst` says the file's pixels
// come out red first (version 2.3), so that the planes hold the picture with red and blue
// exchanged.
DecodedError MeasureDecodedPicture(const SourceImage& image, const ImageLayout& layout,
                                   const std::vector<QuantizedChannel>& channels, int lumaOffset,
                                   bool redFirst);

}  // namespace kvr::encoder
