// How much a coefficient's error weighs in the picture: the energy of the decoder's synthesis
// of one unit coefficient, band by band.
//
// The synthesis is separable and, but for its rounding, linear; one level's filters on a band
// upsampled by two are, vertically, [1 2 1] / 4 for the low band and [1 2 -6 2 1] / 8 for the
// details, and horizontally twice those. A band's response in the picture is its filter
// followed by the low filter of every finer level, once vertically and once horizontally, and
// an error e in one of its coefficients adds e^2 times the response's energy to the picture's
// squared error (away from the borders, which the decoder treats apart).
#pragma once

namespace kvr::encoder {

// The energy for band `band` (numbered as in the file: 3f, 3f + 1, 3f + 2 for the lower-left,
// upper-right and lower-right bands f levels above the finest, 3 x levels for the low band).
double SynthesisGain(int levels, int band);

}  // namespace kvr::encoder
