// Rate-distortion choices in the detail bands: each coefficient takes, of the value nearest
// below it, the one above and zero, the one that costs the least in weighted squared error
// plus lambda times its bits; a whole tree of descendants is pruned to a zerotree root where
// that costs less than coding it, decided bottom up, from the finest coded level to the
// coarsest.
//
// An error in a band weighs its synthesis gain times the channel's weight in the picture, so
// that the costs of all bands are in the units of the picture's squared error. The bits of a
// value are those of the channel's adaptive model, estimated from how often each value came in
// the level's previous scan: the model adapts as it goes, and one level's bands follow each
// other in its data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "encoder/band_quantizer.h"
#include "encoder/image_layout.h"
#include "encoder/sample_plane.h"
#include "encoder/zerotree_scan.h"

namespace kvr::encoder {

// Bits of every byte value (value + kValueBias), the root's included, in one coded level.
using LevelCosts = std::array<float, 256>;

// The costs of each coded level from how often each value comes in its scan (CountChannel);
// the two signs of a magnitude share their counts.
std::vector<LevelCosts> LevelCostsOf(const std::vector<LevelCounts>& counts);
// The same from the values a scan carries.
std::vector<LevelCosts> LevelCostsOf(const ChannelScan& scan);

// The planes the choices work in. One kept through the passes and channels of an encoding
// spares allocating and touching them afresh each time; what they hold between calls is of no
// use.
struct DetailScratch {
    std::vector<float> costs;         // the least cost of a position's tree
    std::vector<float> prunedLosses;  // the squared error of the tree pruned
    std::vector<std::int8_t> choices;
};

// Chooses the values of the coded detail bands of `channel`, whose scales are set, afresh from
// `coefficients`.
void OptimizeDetails(const SamplePlane& coefficients, const ImageLayout& layout,
                     double channelWeight, double lambda, const std::vector<LevelCosts>& costs,
                     QuantizedChannel& channel, DetailScratch& scratch);

}  // namespace kvr::encoder
