#include "encoder/synthesis_gains.h"

#include <vector>

namespace kvr::encoder {

namespace {

using Filter = std::vector<double>;

const Filter kVerticalLow = {0.25, 0.5, 0.25};
const Filter kVerticalHigh = {0.125, 0.25, -0.75, 0.25, 0.125};
const Filter kHorizontalLow = {0.5, 1.0, 0.5};
const Filter kHorizontalHigh = {0.25, 0.5, -1.5, 0.5, 0.25};

// The response of `coarse` after one more level: upsampled by two, then filtered by `low`.
Filter ThroughFinerLevel(const Filter& coarse, const Filter& low) {
    Filter finer(2 * coarse.size() + low.size(), 0.0);
    for (std::size_t k = 0; k < coarse.size(); ++k) {
        for (std::size_t n = 0; n < low.size(); ++n) finer[2 * k + n] += coarse[k] * low[n];
    }
    return finer;
}

double Energy(Filter response, const Filter& low, int finerLevels) {
    for (int level = 0; level < finerLevels; ++level) response = ThroughFinerLevel(response, low);
    double sum = 0;
    for (double tap : response) sum += tap * tap;
    return sum;
}

}  // namespace

double SynthesisGain(int levels, int band) {
    if (levels == 0) return 1.0;  // no transform: the coefficients are the samples
    if (band == 3 * levels) {
        return Energy(kVerticalLow, kVerticalLow, levels - 1) *
               Energy(kHorizontalLow, kHorizontalLow, levels - 1);
    }
    const int finerLevels = band / 3;
    const bool verticalDetail = band % 3 != 1;    // lower-left and lower-right
    const bool horizontalDetail = band % 3 != 0;  // upper-right and lower-right
    return Energy(verticalDetail ? kVerticalHigh : kVerticalLow, kVerticalLow, finerLevels) *
           Energy(horizontalDetail ? kHorizontalHigh : kHorizontalLow, kHorizontalLow, finerLevels);
}

}  // namespace kvr::encoder
