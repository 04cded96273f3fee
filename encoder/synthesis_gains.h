// How much a coefficient's error weighs in the picture: the energy of the decoder's synthesis
// of one unit coefficient, band by band.
//
// The synthesis is separable and, but for its rounding, linear; one level's filters on a band
// upsampled by two are, vertically, [1 2 1] / 4 for the low band and [1 2 -6 2 1] / 8 for the
// details, and horizontally twice those. A band's response in the picture is its filter
// followed by the low filter of every finer level, once vertically and once horizontally, and
// an error e in one of its coefficients adds e^2 times the response's energy to the picture's
// squared error away from the plane's edges and its padding; LineGains tells how much more or
// less the rows and columns near them weigh.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/image_layout.h"

namespace kvr::encoder {

// The energy for band `band` (numbered as in the file: 3f, 3f + 1, 3f + 2 for the lower-left,
// upper-right and lower-right bands f levels above the finest, 3 x levels for the low band).
double SynthesisGain(int levels, int band);

// How many times SynthesisGain each of a band's rows (or columns) weighs in the picture. The
// decoder's synthesis cuts its filters short at the plane's edges: it takes a band's first
// detail row three and a half times into the level's first sample, and that row then weighs 4
// (the finest level) to 10 times the others, a first row of low band 1.5 to 2 times. And the
// plane's padding beyond the picture, which nobody sees, takes part of the last rows' response,
// or all of it. Every other row weighs 1.
struct LineGains {
    std::vector<double> gains;          // of every row (column) of the band, from its first
    std::vector<std::uint32_t> uneven;  // the rows whose gain is not 1, in order
};

// Worked out once for the layout last asked for on the calling thread; a reference holds until
// the thread asks for another layout's.
const LineGains& RowGains(const ImageLayout& layout, const BandRect& rect);
const LineGains& ColumnGains(const ImageLayout& layout, const BandRect& rect);

}  // namespace kvr::encoder
