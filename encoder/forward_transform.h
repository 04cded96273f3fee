// The forward subband transform: the analysis that the decoder's synthesis undoes.
//
// Each synthesis step is a vertical pass, then a horizontal one, of integer lifting: an odd
// output is its low sample (halved, vertically) plus its two neighbouring details, shifted
// down; an even output is the mean of its odd neighbours, shifted down, less its detail
// (doubled, horizontally); the first and the last even outputs have formulas of their own.
// Analysis runs the steps backwards from the finest level, the horizontal pass first, in the
// same integers: each inner detail is the distance of its even sample from the decoder's
// prediction, so that the decoder lands on the sample exactly (vertically always, horizontally
// up to the one unit that a doubled detail cannot reach, given alternately above and below);
// each low sample is chosen so that the decoder's shifted sum comes back to its odd sample;
// the border details are the candidates that bring the decoder's border formulas nearest. The
// decoder's rounding is thus built into the coefficients, not added to the picture on the way
// back, and the low band of each level holds its samples at twice their size, as the synthesis
// expects.
#pragma once

#include "encoder/sample_plane.h"

namespace kvr::encoder {

// Transforms the plane in place into `levels` levels of subbands, laid out as the decoder's
// channel stream places them. The plane's sides must be multiples of 2^levels, and every level
// at least 4 x 4 samples before it is split.
void AnalyzeAllLevels(SamplePlane& plane, int levels);

}  // namespace kvr::encoder
