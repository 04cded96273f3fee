#include "encoder/rare_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "codec/adaptive_model.h"
#include "codec/channel_stream.h"
#include "codec/format.h"
#include "encoder/synthesis_gains.h"
#include "encoder/zerotree_scan.h"
#include "platform/vector_clones.h"

namespace kvr::encoder {

namespace {

// A low band of at most 1/64 of the coefficients.
constexpr int kFewestLevels = 3;
// The model's total runs from half its largest, after a halving, up to it.
constexpr double kMeanModelTotal = 0.75 * kMaxTotalFrequency;
constexpr double kTableEntryBits = 8;
// How far a value's occurrences may move: farther, the error costs more than any value's share.
constexpr int kReach = 3;
// A value that comes more often never pays for its share in the photos (some 470 bits in a
// million symbols): its moves cost more.
constexpr double kRareCount = 32;

// Of -127..127, side by side.
KVR_VECTOR_CLONES int LargestMagnitudeOfRow(const std::int8_t* values, std::uint32_t count) {
    int largest = 0;
    for (std::uint32_t c = 0; c < count; ++c) largest = std::max(largest, std::abs(int{values[c]}));
    return largest;
}

// What an error weighs in one band, by row and column.
struct BandTerms {
    BandRect rect;
    BandScales scales;
    double inside;
    LineGains rows, columns;
};

class RareValueMerger {
  public:
    RareValueMerger(const SamplePlane& coefficients, const ImageLayout& layout,
                    double channelWeight, double lambda, double lowPassShift,
                    QuantizedChannel& channel, ChannelScan& scan)
        : coefficients_(coefficients),
          layout_(layout),
          lowPassBand_(3 * layout.levels),
          lambda_(lambda),
          lowPassShift_(lowPassShift),
          channel_(channel),
          scan_(scan),
          bands_(static_cast<std::size_t>(BandCount(layout.levels))) {
        for (const BandRect& rect : BandsInScanOrder(layout)) {
            bands_[Index(rect.index)] = {rect, ScalesOfBand(channel.params, rect.index),
                                         SynthesisGain(layout.levels, rect.index) * channelWeight,
                                         RowGains(layout, rect), ColumnGains(layout, rect)};
        }
    }

    void Run() {
        CountSymbols();
        std::vector<int> rarestFirst;
        for (int byte = 0; byte < 256; ++byte) {
            // The details' zeros and roots shape the trees and are never listed; the values
            // they share stay.
            if (!places_[Index(byte)].empty() && places_[Index(byte)].size() == Count(byte))
                rarestFirst.push_back(byte);
        }
        std::stable_sort(rarestFirst.begin(), rarestFirst.end(),
                         [&](int a, int b) { return Count(a) < Count(b); });
        for (int byte : rarestFirst) TryToMerge(byte);
        UpdateScan();
    }

  private:
    struct Place {
        std::size_t at;  // in the plane
        int band;
    };
    struct Move {
        int value;
        double cost;  // in error and bits, against staying
    };

    static std::size_t Index(int i) { return static_cast<std::size_t>(i); }
    double& Count(int byte) { return counts_[Index(byte)]; }

    // What a value costs where the model holds it in proportion to its count, a frequency of
    // 1 at least.
    double Bits(int value) {
        const double frequency = Count(value + kValueBias) * total_ / symbols_;
        return std::log2(total_ / std::max(1.0, frequency));
    }

    // Every symbol's count, and the places of the values rare enough to leave the table: the low
    // band's, and the details' but zero in the coded levels.
    void CountSymbols() {
        // Four sets of counts, each value's in the set of its place by four: runs of one value
        // would otherwise wait for each count before the next.
        std::array<std::array<std::uint32_t, 256>, 4> sets{};
        auto count = [&](const std::vector<std::int8_t>& values) {
            for (std::size_t k = 0; k < values.size(); ++k)
                ++sets[k % 4][Index(values[k] + kValueBias)];
        };
        count(scan_.lowPass);
        count(scan_.details);
        for (std::size_t b = 0; b < 256; ++b)
            counts_[b] = sets[0][b] + sets[1][b] + sets[2][b] + sets[3][b];
        symbols_ = std::accumulate(counts_.begin(), counts_.end(), 0.0);
        total_ = std::min(kMeanModelTotal, symbols_);
        std::array<bool, 256> rare;
        for (int b = 0; b < 256; ++b) rare[Index(b)] = Count(b) <= kRareCount;
        // The magnitudes up to each one, of which some value is rare.
        std::array<bool, kLargestLowPassValue + 2> rareUpTo{};
        for (int m = 0; m <= kLargestLowPassValue; ++m) {
            rareUpTo[Index(m + 1)] =
                rareUpTo[Index(m)] ||
                (m > 0 && (rare[Index(kValueBias + m)] || rare[Index(kValueBias - m)]));
        }
        const int codedLevels = layout_.levels - channel_.params.omittedLevels;
        for (const BandTerms& band : bands_) {
            const BandRect& rect = band.rect;
            const bool lowPass = rect.index == lowPassBand_;
            if (!lowPass && LevelOfBand(layout_.levels, rect.index) >= codedLevels) continue;
            // Most bands of a fine level hold only small values, all of them frequent.
            if (!lowPass && !rareUpTo[Index(LargestMagnitude(rect) + 1)]) continue;
            rare[kValueBias] = lowPass && Count(kValueBias) <= kRareCount;
            ForEachRow(rect, [&](const std::int8_t* values, std::size_t at) {
                for (std::uint32_t c = 0; c < rect.columns; ++c) {
                    const int byte = values[c] + kValueBias;
                    if (rare[Index(byte)]) places_[Index(byte)].push_back({at + c, rect.index});
                }
            });
        }
    }

    int LargestMagnitude(const BandRect& rect) const {
        int largest = 0;
        ForEachRow(rect, [&](const std::int8_t* values, std::size_t) {
            largest = std::max(largest, LargestMagnitudeOfRow(values, rect.columns));
        });
        return largest;
    }

    // `visit(values, at)` for each row of `rect`: its values from the band's first column, and
    // where they lie in the plane.
    template <typename Visit>
    void ForEachRow(const BandRect& rect, const Visit& visit) const {
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            const std::size_t at = std::size_t{r} * layout_.paddedWidth + rect.left;
            visit(channel_.values.data() + at, at);
        }
    }

    double WeightAt(const Place& place) const {
        const BandTerms& band = bands_[Index(place.band)];
        const auto row = static_cast<std::uint32_t>(place.at / layout_.paddedWidth);
        const auto column = static_cast<std::uint32_t>(place.at % layout_.paddedWidth);
        return band.inside * band.rows.gains[row - band.rect.top] *
               band.columns.gains[column - band.rect.left];
    }

    // Whether a value at `place` may become `to`: the low band's any, a detail value only with
    // its sign and not zero, so that the trees stay.
    bool Allows(const Place& place, int value, int to) const {
        if (place.band == lowPassBand_)
            return to >= -kLargestLowPassValue && to <= kLargestLowPassValue;
        return to != 0 && (to > 0) == (value > 0) && std::abs(to) <= kLargestDetailValue;
    }

    // What moving the occurrence of `value` at `place` to `to` costs, in error and bits; none
    // where it may not go, or `to` is no more frequent.
    double MoveCost(const Place& place, int value, int to) {
        if (!Allows(place, value, to) || Count(to + kValueBias) <= Count(value + kValueBias))
            return INFINITY;
        const BandScales scales = bands_[Index(place.band)].scales;
        const double shift = place.band == lowPassBand_ ? lowPassShift_ : 0.0;
        const double coefficient = coefficients_.samples[place.at] + shift;
        const double weight = WeightAt(place);
        auto cost = [&](int v) {
            const double miss = coefficient - Coefficient(v, scales);
            return weight * miss * miss + lambda_ * Bits(v);
        };
        return cost(to) - cost(value);
    }

    // The low band's occurrences each go where they cost the least; the details' all to one
    // value, which the scan's details then take in place of this one.
    void TryToMerge(int byte) {
        const int value = byte - kValueBias;
        std::vector<Place>& from = places_[Index(byte)];
        const double share = kTableEntryBits + symbols_ / (total_ * std::log(2.0));
        double cost = -lambda_ * share;
        std::array<double, 2 * kReach + 1> detailCosts{};
        bool details = false;
        moves_.clear();
        for (const Place& place : from) {
            if (place.band != lowPassBand_) {
                details = true;
                for (int d = -kReach; d <= kReach; ++d)
                    detailCosts[Index(d + kReach)] +=
                        d == 0 ? INFINITY : MoveCost(place, value, value + d);
                moves_.push_back(value);
                continue;
            }
            Move best{value, INFINITY};
            for (int to = value - kReach; to <= value + kReach; ++to) {
                const double moved = to == value ? INFINITY : MoveCost(place, value, to);
                if (moved < best.cost) best = {to, moved};
            }
            if (best.value == value) return;
            cost += best.cost;
            moves_.push_back(best.value);
        }
        int detailTo = value;
        if (details) {
            const auto least = std::min_element(detailCosts.begin(), detailCosts.end());
            if (*least == INFINITY) return;
            cost += *least;
            detailTo = value + static_cast<int>(least - detailCosts.begin()) - kReach;
        }
        if (cost >= 0) return;
        for (std::size_t k = 0; k < from.size(); ++k) {
            const bool lowPass = from[k].band == lowPassBand_;
            const int to = lowPass ? moves_[k] : detailTo;
            channel_.values[from[k].at] = static_cast<std::int8_t>(to);
            Count(to + kValueBias) += 1;
            places_[Index(to + kValueBias)].push_back(from[k]);
            lowPassMoved_ |= lowPass;
        }
        if (details) detailsTo_[Index(byte)] = detailTo + kValueBias;
        Count(byte) = 0;
        from.clear();
    }

    // The scan takes the values moved: the low band's anew, the details' through the values
    // they went to, in turn where one of those left too.
    void UpdateScan() {
        if (lowPassMoved_) {
            const BandRect& low = bands_[Index(lowPassBand_)].rect;
            auto out = scan_.lowPass.begin();
            ForEachRow(low, [&](const std::int8_t* values, std::size_t) {
                out = std::copy(values, values + low.columns, out);
            });
        }
        std::array<std::int8_t, 256> valueOf;
        bool moved = false;
        for (int b = 0; b < 256; ++b) {
            int to = b;
            while (detailsTo_[Index(to)] >= 0) to = detailsTo_[Index(to)];
            valueOf[Index(b)] = static_cast<std::int8_t>(to - kValueBias);
            moved |= to != b;
        }
        if (!moved) return;
        for (std::int8_t& v : scan_.details) v = valueOf[Index(v + kValueBias)];
    }

    const SamplePlane& coefficients_;
    const ImageLayout& layout_;
    const int lowPassBand_;
    const double lambda_;
    const double lowPassShift_;
    QuantizedChannel& channel_;
    ChannelScan& scan_;
    std::vector<BandTerms> bands_;      // by band index
    std::array<double, 256> counts_{};  // of every byte in the channel's coded data
    double symbols_ = 0;
    double total_ = 0;                            // the model's, on average over the channel
    std::array<std::vector<Place>, 256> places_;  // of each byte but the details' zero
    std::vector<int> moves_;
    bool lowPassMoved_ = false;
    std::array<int, 256> detailsTo_ = Unmoved();  // where each byte's detail values went, or -1

    static std::array<int, 256> Unmoved() {
        std::array<int, 256> to;
        to.fill(-1);
        return to;
    }
};

}  // namespace

void MergeRareValues(const SamplePlane& coefficients, const ImageLayout& layout,
                     double channelWeight, double lambda, double lowPassShift,
                     QuantizedChannel& channel, ChannelScan& scan) {
    if (layout.levels < kFewestLevels) return;
    RareValueMerger(coefficients, layout, channelWeight, lambda, lowPassShift, channel, scan).Run();
}

}  // namespace kvr::encoder
