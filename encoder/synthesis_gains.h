// How much a coefficient's error weighs in the picture: the energy of the decoder's synthesis
// of one unit coefficient, band by band.
//
// The synthesis is separable and, but for its rounding, linear; one level's filters on a band
// upsampled by two are, vertically, [1 2 1] / 4 for the low band and [1 2 -6 2 1] / 8 for the
// details, and horizontally twice those. A band's response in the picture is its filter
// followed by the low filter of every finer level, once vertically and once horizontally, and
// an error e in one of its coefficients adds e^2 times the response's energy to the picture's
// squared error away from the plane's edges; at them the decoder's filters are cut short, and
// EdgeGains tells how much more or less the first and last rows and columns weigh.
#pragma once

#include <cstdint>

namespace kvr::encoder {

// The energy for band `band` (numbered as in the file: 3f, 3f + 1, 3f + 2 for the lower-left,
// upper-right and lower-right bands f levels above the finest, 3 x levels for the low band).
double SynthesisGain(int levels, int band);

// How many times SynthesisGain the first two and the last two of a band's rows (or columns)
// weigh, where the decoder's synthesis cuts its filters short at the plane's edges: it takes a
// band's first detail row three and a half times into the level's first sample, and that row
// then weighs 4 (the finest level) to 10 times the others; a first row of low band 1.5 to 2
// times. Every position between weighs 1.
struct EdgeGains {
    double first = 1, second = 1, beforeLast = 1, last = 1;

    double At(std::uint32_t position, std::uint32_t count) const {
        if (position == 0) return first;
        if (position == 1) return second;
        if (position + 1 == count) return last;
        return position + 2 == count ? beforeLast : 1.0;
    }
};

// Of a band's `count` rows, or of its `count` columns.
EdgeGains RowEdgeGains(int levels, int band, std::uint32_t count);
EdgeGains ColumnEdgeGains(int levels, int band, std::uint32_t count);

}  // namespace kvr::encoder
