#include "encoder/synthesis_gains.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "codec/format.h"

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
// own level and `finerLevels` more, in the first `extent` samples of what they make.
double EnergyWithin(bool detail, std::size_t count, std::size_t position, int finerLevels,
                    double extent) {
    Filter low(count, 0.0), high(count, 0.0);
    (detail ? high : low)[position] = 1;
    Filter samples = SynthesizeLevel(low, high);
    for (int level = 0; level < finerLevels; ++level)
        samples = SynthesizeLevel(samples, Filter(samples.size(), 0.0));
    samples.resize(static_cast<std::size_t>(std::clamp(extent, 0.0, double(samples.size()))));
    return EnergyOf(samples);
}

// A unit's response spans fewer than 3 of its band's positions either side of its own; the
// rules at a band's ends read its first or last two. Gains worked out on a stretch of the band
// reaching this far beyond the positions wanted are those of the whole band.
constexpr std::uint32_t kSpan = 3;
constexpr std::uint32_t kStretchMargin = 8;

// The gains of `count` positions, each standing for `scale` samples of the plane, of which the
// first `extent` are the picture's.
LineGains GainsOf(bool detail, int finerLevels, std::uint32_t count, std::uint32_t scale,
                  std::uint32_t extent) {
    LineGains line{std::vector<double>(count, 1.0), {}};
    if (count < 2) return line;
    const double inner = Energy(detail ? kVerticalHigh : kVerticalLow, kVerticalLow, finerLevels);
    auto work = [&](std::uint32_t from, std::uint32_t to) {
        const std::uint32_t start = from > kStretchMargin ? from - kStretchMargin : 0;
        const std::uint32_t end = std::min(count, to + kStretchMargin);
        const double within = double(extent) - double(start) * scale;
        for (std::uint32_t p = from; p < to; ++p) {
            const double gain =
                EnergyWithin(detail, end - start, p - start, finerLevels, within) / inner;
            if (std::fabs(gain - 1) > 1e-9) line.gains[p] = gain;
        }
    };
    // Past this position a response may reach the picture's end, or the plane's.
    const std::uint32_t reached = extent / scale;
    const std::uint32_t tail = std::min(count - 2, reached > kSpan ? reached - kSpan : 0);
    if (tail <= 2 + 2 * kStretchMargin) {
        work(0, count);
    } else {
        work(0, 2);
        work(tail, count);
    }
    for (std::uint32_t p = 0; p < count; ++p) {
        if (line.gains[p] != 1) line.uneven.push_back(p);
    }
    return line;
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

namespace {

LineGains WorkOutRowGains(const ImageLayout& layout, const BandRect& rect) {
    if (layout.levels == 0) return {std::vector<double>(rect.rows, 1.0), {}};
    const BandShape shape = ShapeOf(layout.levels, rect.index);
    return GainsOf(shape.verticalDetail, shape.finerLevels, rect.rows,
                   layout.paddedHeight / rect.rows, layout.height);
}

LineGains WorkOutColumnGains(const ImageLayout& layout, const BandRect& rect) {
    if (layout.levels == 0) return {std::vector<double>(rect.columns, 1.0), {}};
    const BandShape shape = ShapeOf(layout.levels, rect.index);
    return GainsOf(shape.horizontalDetail, shape.finerLevels, rect.columns,
                   layout.paddedWidth / rect.columns, layout.width);
}

// The gains of every band of the layout last asked for on this thread: the passes and channels
// of a coding, and the codings of a search, ask for those of one layout again and again.
struct LayoutGains {
    int levels = -1;
    std::uint32_t width = 0, height = 0, paddedWidth = 0, paddedHeight = 0;
    std::vector<LineGains> rows, columns;  // by band index
};

const LayoutGains& GainsOfLayout(const ImageLayout& layout) {
    thread_local LayoutGains gains;
    if (gains.levels == layout.levels && gains.width == layout.width &&
        gains.height == layout.height && gains.paddedWidth == layout.paddedWidth &&
        gains.paddedHeight == layout.paddedHeight)
        return gains;
    gains = {layout.levels,
             layout.width,
             layout.height,
             layout.paddedWidth,
             layout.paddedHeight,
             {},
             {}};
    const auto bands = static_cast<std::size_t>(BandCount(layout.levels));
    gains.rows.resize(bands);
    gains.columns.resize(bands);
    for (const BandRect& rect : BandsInScanOrder(layout)) {
        gains.rows[static_cast<std::size_t>(rect.index)] = WorkOutRowGains(layout, rect);
        gains.columns[static_cast<std::size_t>(rect.index)] = WorkOutColumnGains(layout, rect);
    }
    return gains;
}

double WorkOutSynthesisGain(int levels, int band) {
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

}  // namespace

const LineGains& RowGains(const ImageLayout& layout, const BandRect& rect) {
    return GainsOfLayout(layout).rows[static_cast<std::size_t>(rect.index)];
}

const LineGains& ColumnGains(const ImageLayout& layout, const BandRect& rect) {
    return GainsOfLayout(layout).columns[static_cast<std::size_t>(rect.index)];
}

double SynthesisGain(int levels, int band) {
    // Every band's step asks for its gain, and a size search asks for the steps of hundreds of
    // qualities: the gains of every layout's bands, worked out once.
    static const std::vector<std::vector<double>> table = [] {
        std::vector<std::vector<double>> gains(kMaxLevels + 1);
        for (int l = 0; l <= kMaxLevels; ++l) {
            for (int b = 0; b <= 3 * l; ++b)
                gains[static_cast<std::size_t>(l)].push_back(WorkOutSynthesisGain(l, b));
        }
        return gains;
    }();
    return table[static_cast<std::size_t>(levels)][static_cast<std::size_t>(band)];
}

}  // namespace kvr::encoder
