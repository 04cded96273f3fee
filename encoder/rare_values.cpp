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
                    QuantizedChannel& channel)
        : coefficients_(coefficients),
          layout_(layout),
          lowPassBand_(3 * layout.levels),
          lambda_(lambda),
          lowPassShift_(lowPassShift),
          channel_(channel),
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
        for (const LevelCounts& level : CountChannel(channel_, layout_)) {
            for (std::size_t b = 0; b < level.size(); ++b) counts_[b] += level[b];
        }
        const BandRect& low = bands_[Index(lowPassBand_)].rect;
        ForEachRow(low, [&](const std::int8_t* values, std::size_t) {
            for (std::uint32_t c = 0; c < low.columns; ++c) Count(values[c] + kValueBias) += 1;
        });
        symbols_ = std::accumulate(counts_.begin(), counts_.end(), 0.0);
        total_ = std::min(kMeanModelTotal, symbols_);
        std::array<bool, 256> rare;
        for (int b = 0; b < 256; ++b) rare[Index(b)] = Count(b) <= kRareCount;
        const int codedLevels = layout_.levels - channel_.params.omittedLevels;
        for (const BandTerms& band : bands_) {
            const BandRect& rect = band.rect;
            const bool lowPass = rect.index == lowPassBand_;
            if (!lowPass && LevelOfBand(layout_.levels, rect.index) >= codedLevels) continue;
            rare[kValueBias] = lowPass && Count(kValueBias) <= kRareCount;
            ForEachRow(rect, [&](const std::int8_t* values, std::size_t at) {
                for (std::uint32_t c = 0; c < rect.columns; ++c) {
                    const int byte = values[c] + kValueBias;
                    if (rare[Index(byte)]) places_[Index(byte)].push_back({at + c, rect.index});
                }
            });
        }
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

    // Where the occurrence of `value` at `place` costs the least among the values nearby more
    // frequent than its own; its own value where there is none.
    Move BestMove(const Place& place, int value) {
        const BandScales scales = bands_[Index(place.band)].scales;
        const double shift = place.band == lowPassBand_ ? lowPassShift_ : 0.0;
        const double coefficient = coefficients_.samples[place.at] + shift;
        const double weight = WeightAt(place);
        auto cost = [&](int v) {
            const double miss = coefficient - Coefficient(v, scales);
            return weight * miss * miss + lambda_ * Bits(v);
        };
        const double own = Count(value + kValueBias);
        const double stay = cost(value);
        Move best{value, INFINITY};
        for (int to = value - kReach; to <= value + kReach; ++to) {
            if (to == value || !Allows(place, value, to) || Count(to + kValueBias) <= own) continue;
            const double moved = cost(to) - stay;
            if (moved < best.cost) best = {to, moved};
        }
        return best;
    }

    void TryToMerge(int byte) {
        std::vector<Place>& from = places_[Index(byte)];
        const double share = kTableEntryBits + symbols_ / (total_ * std::log(2.0));
        double cost = -lambda_ * share;
        moves_.clear();
        for (const Place& place : from) {
            const Move move = BestMove(place, byte - kValueBias);
            if (move.value == byte - kValueBias) return;
            cost += move.cost;
            moves_.push_back(move.value);
        }
        if (cost >= 0) return;
        for (std::size_t k = 0; k < from.size(); ++k) {
            const int to = moves_[k] + kValueBias;
            channel_.values[from[k].at] = static_cast<std::int8_t>(moves_[k]);
            Count(to) += 1;
            places_[Index(to)].push_back(from[k]);
        }
        Count(byte) = 0;
        from.clear();
    }

    const SamplePlane& coefficients_;
    const ImageLayout& layout_;
    const int lowPassBand_;
    const double lambda_;
    const double lowPassShift_;
    QuantizedChannel& channel_;
    std::vector<BandTerms> bands_;      // by band index
    std::array<double, 256> counts_{};  // of every byte in the channel's coded data
    double symbols_ = 0;
    double total_ = 0;                            // the model's, on average over the channel
    std::array<std::vector<Place>, 256> places_;  // of each byte but the details' zero
    std::vector<int> moves_;
};

}  // namespace

void MergeRareValues(const SamplePlane& coefficients, const ImageLayout& layout,
                     double channelWeight, double lambda, double lowPassShift,
                     QuantizedChannel& channel) {
    if (layout.levels < kFewestLevels) return;
    RareValueMerger(coefficients, layout, channelWeight, lambda, lowPassShift, channel).Run();
}

}  // namespace kvr::encoder
