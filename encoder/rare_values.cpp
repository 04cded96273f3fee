#include "encoder/rare_values.h"

#include <algorithm>
#include <array>
#include <cmath>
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

class RareValueMerger {
  public:
    RareValueMerger(const SamplePlane& coefficients, const ImageLayout& layout,
                    double channelWeight, double lambda, double lowPassShift,
                    QuantizedChannel& channel)
        : coefficients_(coefficients),
          layout_(layout),
          rect_(LowPassBandRect(layout.levels, layout.paddedWidth, layout.paddedHeight)),
          scales_(ScalesOfBand(channel.params, rect_.index)),
          weight_(SynthesisGain(layout.levels, rect_.index) * channelWeight),
          lambda_(lambda),
          lowPassShift_(lowPassShift),
          channel_(channel) {}

    void Run() {
        CountSymbols();
        std::vector<int> rarestFirst;
        for (int byte = 0; byte < 256; ++byte) {
            // Only values the low band alone uses can leave the table.
            if (!places_[Index(byte)].empty() && places_[Index(byte)].size() == Count(byte))
                rarestFirst.push_back(byte);
        }
        std::stable_sort(rarestFirst.begin(), rarestFirst.end(),
                         [&](int a, int b) { return Count(a) < Count(b); });
        for (int byte : rarestFirst) TryToMerge(byte);
    }

  private:
    struct Move {
        int value;
        double cost;  // in error and bits, against staying
    };

    static std::size_t Index(int byte) { return static_cast<std::size_t>(byte); }
    double& Count(int byte) { return counts_[Index(byte)]; }

    // What a value costs where the model holds it in proportion to its count, a frequency of
    // 1 at least.
    double Bits(int value) {
        const double frequency = Count(value + kValueBias) * total_ / symbols_;
        return std::log2(total_ / std::max(1.0, frequency));
    }

    void CountSymbols() {
        for (const LevelCounts& level : CountChannel(channel_, layout_)) {
            for (std::size_t b = 0; b < level.size(); ++b) counts_[b] += level[b];
        }
        for (std::uint32_t r = rect_.top; r < rect_.top + rect_.rows; ++r) {
            const std::size_t row = std::size_t{r} * layout_.paddedWidth;
            for (std::size_t at = row + rect_.left; at < row + rect_.left + rect_.columns; ++at) {
                const int byte = channel_.values[at] + kValueBias;
                Count(byte) += 1;
                places_[Index(byte)].push_back(at);
            }
        }
        symbols_ = std::accumulate(counts_.begin(), counts_.end(), 0.0);
        total_ = std::min(kMeanModelTotal, symbols_);
    }

    // Where the occurrence of `value` at `at` costs the least among the values nearby more
    // frequent than its own; its own value where there is none.
    Move BestMove(std::size_t at, int value) {
        const double coefficient = coefficients_.samples[at] + lowPassShift_;
        auto cost = [&](int v) {
            const double miss = coefficient - Coefficient(v, scales_);
            return weight_ * miss * miss + lambda_ * Bits(v);
        };
        const double own = Count(value + kValueBias);
        const double stay = cost(value);
        Move best{value, INFINITY};
        const int lowest = std::max(value - kReach, -kLargestLowPassValue);
        const int highest = std::min(value + kReach, kLargestLowPassValue);
        for (int to = lowest; to <= highest; ++to) {
            if (Count(to + kValueBias) <= own) continue;
            const double moved = cost(to) - stay;
            if (moved < best.cost) best = {to, moved};
        }
        return best;
    }

    void TryToMerge(int byte) {
        std::vector<std::size_t>& from = places_[Index(byte)];
        const double share = kTableEntryBits + symbols_ / (total_ * std::log(2.0));
        double cost = -lambda_ * share;
        moves_.clear();
        for (std::size_t at : from) {
            const Move move = BestMove(at, byte - kValueBias);
            if (move.value == byte - kValueBias) return;
            cost += move.cost;
            moves_.push_back(move.value);
        }
        if (cost >= 0) return;
        for (std::size_t k = 0; k < from.size(); ++k) {
            const int to = moves_[k] + kValueBias;
            channel_.values[from[k]] = static_cast<std::int8_t>(moves_[k]);
            Count(to) += 1;
            places_[Index(to)].push_back(from[k]);
        }
        Count(byte) = 0;
        from.clear();
    }

    const SamplePlane& coefficients_;
    const ImageLayout& layout_;
    const BandRect rect_;
    const BandScales scales_;
    const double weight_;
    const double lambda_;
    const double lowPassShift_;
    QuantizedChannel& channel_;
    std::array<double, 256> counts_{};  // of every byte in the channel's coded data
    double symbols_ = 0;
    double total_ = 0;                                  // the model's, on average over the channel
    std::array<std::vector<std::size_t>, 256> places_;  // of each byte in the low band
    std::vector<int> moves_;
};

}  // namespace

void MergeRareLowPassValues(const SamplePlane& coefficients, const ImageLayout& layout,
                            double channelWeight, double lambda, double lowPassShift,
                            QuantizedChannel& channel) {
    if (layout.levels < kFewestLevels) return;
    RareValueMerger(coefficients, layout, channelWeight, lambda, lowPassShift, channel).Run();
}

}  // namespace kvr::encoder
