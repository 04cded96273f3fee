#include "encoder/synthesis_gains.h"

#include <algorithm>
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

double EnergyOf(const Filter& samples) {
    double sum = 0;
    for (double sample : samples) sum += sample * sample;
    return sum;
}

double Energy(Filter response, const Filter& low, int finerLevels) {
    for (int level = 0; level < finerLevels; ++level) response = ThroughFinerLevel(response, low);
    return EnergyOf(response);
}

// One level of the decoder's vertical synthesis of `low` and `high` (d samples each, d >= 2)
// in exact arithmetic, its rows at the edges included; the horizontal one is twice it.
Filter SynthesizeLevel(const Filter& low, const Filter& high) {
    const std::size_t d = low.size(), a = 2 * d;
    Filter t(a);
    t[0] = (2 * low[0] - 7 * high[0] + high[1]) / 4;
    t[1] = (high[0] + 2 * low[0] + high[1]) / 4;
    t[a - 1] = (high[d - 1] + 2 * low[d - 1]) / 4;
    t[a - 2] = (low[d - 2] + low[d - 1]) / 4 + (high[d - 2] + 2 * high[d - 1]) / 8 - high[d - 1];
    for (std::size_t k = 1; k + 1 < d; ++k) {
        t[2 * k + 1] = (high[k] + 2 * low[k] + high[k + 1]) / 4;
        t[2 * k] = (t[2 * k - 1] + t[2 * k + 1]) / 2 - high[k];
    }
    return t;
}

// The energy of a unit at `position` of `count` samples of a detail (or low) band, through its
// own level and `finerLevels` more.
double EdgeEnergy(bool detail, std::size_t count, std::size_t position, int finerLevels) {
    Filter low(count, 0.0), high(count, 0.0);
    (detail ? high : low)[position] = 1;
    Filter samples = SynthesizeLevel(low, high);
    for (int level = 0; level < finerLevels; ++level)
        samples = SynthesizeLevel(samples, Filter(samples.size(), 0.0));
    return EnergyOf(samples);
}

// A response from one end spans fewer than 3 x 2^k samples k levels on, and the other end's
// rules read its last two: in a band of this many samples it never reaches them, and a longer
// band gives the same gains.
constexpr std::uint32_t kEdgeReach = 8;

EdgeGains EdgeGainsOf(bool detail, std::uint32_t count, int finerLevels) {
    if (count < 2) return {};
    const std::uint32_t n = std::min(count, kEdgeReach);
    const double inner = Energy(detail ? kVerticalHigh : kVerticalLow, kVerticalLow, finerLevels);
    auto gain = [&](std::uint32_t position) {
        return EdgeEnergy(detail, n, position, finerLevels) / inner;
    };
    return {gain(0), gain(1), gain(n - 2), gain(n - 1)};
}

// The band's number of finer levels below its own synthesis, and whether it is a detail band
// across its rows (vertically) or its columns.
struct BandShape {
    int finerLevels;
    bool verticalDetail;
    bool horizontalDetail;
};

BandShape ShapeOf(int levels, int band) {
    if (band == 3 * levels) return {levels - 1, false, false};
    return {band / 3, band % 3 != 1, band % 3 != 0};
}

}  // namespace

EdgeGains RowEdgeGains(int levels, int band, std::uint32_t count) {
    if (levels == 0) return {};
    const BandShape shape = ShapeOf(levels, band);
    return EdgeGainsOf(shape.verticalDetail, count, shape.finerLevels);
}

EdgeGains ColumnEdgeGains(int levels, int band, std::uint32_t count) {
    if (levels == 0) return {};
    const BandShape shape = ShapeOf(levels, band);
    return EdgeGainsOf(shape.horizontalDetail, count, shape.finerLevels);
}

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
