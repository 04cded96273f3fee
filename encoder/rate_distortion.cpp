/*
 * Chooses the detail values of one channel by weighing squared error against bits. LevelCostsOf
 * turns the value counts of an earlier scan into bits per value, and OptimizeDetails runs a
 * temporary optimizer over the coefficients with those costs. The optimizer makes two passes over
 * the coded levels: from the finest to the coarsest it finds the cheapest coding of each
 * position's tree, then from the coarsest down it writes the choices and zeroes whatever lies
 * under a pruned tree. The per-position arrays shared by the passes use the same index as the
 * coefficient plane.
 */
#include "encoder/rate_distortion.h"

#include <cmath>
#include <cstdlib>

#include "codec/channel_stream.h"
#include "codec/format.h"
#include "encoder/synthesis_gains.h"

namespace kvr::encoder {

namespace {

// The root shares the byte range with the values, so its cost sits in the same table.
constexpr int kRootByte = kZeroTreeRoot + kValueBias;
// A value unseen in a level still comes now and then: the model's counts start at one.
constexpr double kCountPrior = 0.5;

class DetailOptimizer {
  public:
    // Most arguments are kept by reference and must outlive the object. The omitted count is read
    // from the channel here, so its parameters must be set beforehand.
    DetailOptimizer(const SamplePlane& coefficients, const ImageLayout& layout,
                    double channelWeight, double lambda, const std::vector<LevelCosts>& costs,
                    QuantizedChannel& channel)
        : coefficients_(coefficients),
          layout_(layout),
          channelWeight_(channelWeight),
          lambda_(lambda),
          costs_(costs),
          channel_(channel),
          codedLevels_(layout.levels - channel.params.omittedLevels) {}

    void Run() {
        // With every level omitted there is nothing to choose, and the channel is left as it is.
        if (codedLevels_ <= 0) return;
        const std::size_t size = coefficients_.samples.size();
        treeCost_.assign(size, 0.0f);
        prunedLoss_.assign(size, 0.0f);
        choice_.assign(size, 0);
        // Finest first, because each position adds up the finished costs of its four children.
        for (int level = codedLevels_ - 1; level >= 0; --level) {
            for (DetailBand band : kDetailBandOrder) Decide(level, Rect(level, band));
        }
        // Coarsest first, because each position looks at whether its parent was pruned.
        for (int level = 0; level < codedLevels_; ++level) {
            for (DetailBand band : kDetailBandOrder) Apply(level, Rect(level, band));
        }
    }

  private:
    BandRect Rect(int level, DetailBand band) const {
        return DetailBandRect(layout_.levels, layout_.paddedWidth, layout_.paddedHeight, level,
                              band);
    }
    std::size_t At(std::uint32_t r, std::uint32_t c) const {
        return std::size_t{r} * layout_.paddedWidth + c;
    }

    // The cheapest way to code each position's tree, given its children's, and what the tree
    // loses when pruned.
    void Decide(int level, const BandRect& rect) {
        const bool last = level == codedLevels_ - 1;
        const BandScales scales = ScalesOfBand(channel_.params, rect.index);
        // Both tables hold magnitudes, indexed by the absolute value, so one search serves either
        // sign.
        float positive[kLargestDetailValue + 2], negative[kLargestDetailValue + 2];
        for (int v = 0; v <= kLargestDetailValue; ++v) {
            positive[v] = static_cast<float>(Coefficient(v, scales));
            negative[v] = -static_cast<float>(Coefficient(-v, scales));
        }
        // A sentinel above the largest value, so that the search for the value below stops.
        positive[kLargestDetailValue + 1] = negative[kLargestDetailValue + 1] = INFINITY;
        const float inverseStep = scales.positive > 0 ? 1.0f / scales.positive : 0.0f;
        const auto weight =
            static_cast<float>(SynthesisGain(layout_.levels, rect.index) * channelWeight_);
        float rate[256];
        // Multiplying by lambda once here puts the rates in the units of the squared error, so the
        // two can simply be added. `costs_` must have an entry for each coded level.
        for (int b = 0; b < 256; ++b)
            rate[b] = static_cast<float>(lambda_) * costs_[static_cast<std::size_t>(level)][b];
        const float rootRate = rate[kRootByte];

        // Below the smallest value's reconstruction, 1 is the only value to weigh against zero,
        // and up to this magnitude the error it saves does not pay for its bits over a zero's.
        const float first = positive[1];
        const float zeroRate = last ? rootRate : rate[kValueBias];
        // Setting the cost of zero, w*m*m + zeroRate, equal to that of 1, w*(m - first)^2 + its
        // rate, and solving for m gives this limit; the children's costs cancel out. With first =
        // 6, w = 1 and 24 more for the bits it is 3 + 24 / 12 = 5, where both cost 25 more than
        // zeroRate.
        const float zeroUpTo = first / 2 + (rate[kValueBias + 1] - zeroRate) / (2 * weight * first);
        const std::uint32_t width = layout_.paddedWidth;
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            const Sample* line = coefficients_.Row(r);
            const std::size_t row = std::size_t{r} * width;
            const std::size_t childRow = std::size_t{2 * r} * width;
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                const std::size_t at = row + c;
                float children = 0, childrenPruned = 0;
                if (!last) {
                    // The children of (r, c) are the 2 x 2 block at (2r, 2c), so those of (5, 2)
                    // are (10, 4), (10, 5), (11, 4) and (11, 5).
                    const std::size_t child = childRow + 2 * c;
                    children = treeCost_[child] + treeCost_[child + 1] + treeCost_[child + width] +
                               treeCost_[child + width + 1];
                    childrenPruned = prunedLoss_[child] + prunedLoss_[child + 1] +
                                     prunedLoss_[child + width] + prunedLoss_[child + width + 1];
                }
                const auto magnitude = static_cast<float>(std::abs(line[c]));
                const float zeroLoss = weight * magnitude * magnitude;
                prunedLoss_[at] = zeroLoss + childrenPruned;
                // A root pays for one symbol but takes on the loss of all its coded descendants.
                // On the finest coded level there are none, and the root is the only way weighed
                // for coding a zero.
                float best = prunedLoss_[at] + rootRate;
                int chosen = kZeroTreeRoot;
                if (!last) {
                    const float zero = zeroLoss + rate[kValueBias] + children;
                    if (zero < best) best = zero, chosen = 0;
                }
                if (magnitude >= first || magnitude > zeroUpTo) {
                    const bool below = line[c] < 0;
                    const float* reconstruction = below ? negative : positive;
                    // The product is only a first guess, as the reconstructions need not be exact
                    // multiples of the step. The two loops settle on the largest k whose
                    // reconstruction does not exceed the magnitude.
                    int k =
                        std::min(kLargestDetailValue, static_cast<int>(magnitude * inverseStep));
                    while (reconstruction[k + 1] <= magnitude) ++k;
                    while (k > 0 && reconstruction[k] > magnitude) --k;
                    // With reconstructions 6, 12 and 18, a magnitude of 14 gives k = 2, so 2 and 3
                    // are weighed with misses of 2 and -4. Zero has been weighed above, hence the
                    // start at 1.
                    for (int v = std::max(k, 1); v <= std::min(k + 1, kLargestDetailValue); ++v) {
                        const float miss = magnitude - reconstruction[v];
                        const int value = below ? -v : v;
                        const float cost =
                            weight * miss * miss + rate[value + kValueBias] + children;
                        if (cost < best) best = cost, chosen = value;
                    }
                }
                treeCost_[at] = best;
                choice_[at] = static_cast<std::int8_t>(chosen);
            }
        }
    }

    // The choices from the coarsest level down: below a pruned tree everything is zero.
    void Apply(int level, const BandRect& rect) {
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                const std::size_t at = At(r, c);
                // Overwriting the choice passes the pruning on to the next finer level, which
                // looks only at its direct parent. Level 0 has no detail band above it.
                if (level > 0 && choice_[At(r / 2, c / 2)] == kZeroTreeRoot)
                    choice_[at] = kZeroTreeRoot;
                // The channel stores plain zeros; the root marks stay in this class.
                channel_.values[at] = choice_[at] == kZeroTreeRoot ? 0 : choice_[at];
            }
        }
    }

    const SamplePlane& coefficients_;
    const ImageLayout& layout_;
    const double channelWeight_;
    const double lambda_;
    const std::vector<LevelCosts>& costs_;
    QuantizedChannel& channel_;
    const int codedLevels_;
    std::vector<float> treeCost_;    // the least cost of each position's tree
    std::vector<float> prunedLoss_;  // the squared error of the tree pruned
    std::vector<std::int8_t> choice_;
};

}  // namespace

// Each level runs from its own start to the next one's, the last to the end of the details.
std::vector<LevelCosts> LevelCostsOf(const ChannelScan& scan) {
    std::vector<LevelCosts> costs(scan.levelStarts.size());
    for (std::size_t level = 0; level < scan.levelStarts.size(); ++level) {
        const std::size_t from = scan.levelStarts[level];
        const std::size_t to =
            level + 1 < scan.levelStarts.size() ? scan.levelStarts[level + 1] : scan.details.size();
        std::array<double, 256> counts{};
        for (std::size_t k = from; k < to; ++k) ++counts[scan.details[k] + kValueBias];
        // The prior adds 128 in all. Among 1000 values, one seen 500 times costs log2(1128 /
        // 500.5), about 1.2 bits, and one never seen log2(1128 / 0.5), about 11.1. An empty level
        // gives 8 bits for every byte.
        const double total = static_cast<double>(to - from) + kCountPrior * 256;
        for (int b = 0; b < 256; ++b) {
            // The byte of the opposite sign. Zero is its own mirror, and the root is no magnitude,
            // so neither it nor its mirror is averaged.
            const int mirror = 2 * kValueBias - b;
            const bool paired = b != kValueBias && b != kRootByte && mirror != kRootByte &&
                                mirror >= 0 && mirror < 256;
            const double count = paired ? (counts[b] + counts[mirror]) / 2 : counts[b];
            costs[level][b] = static_cast<float>(std::log2(total / (count + kCountPrior)));
        }
    }
    return costs;
}

void OptimizeDetails(const SamplePlane& coefficients, const ImageLayout& layout,
                     double channelWeight, double lambda, const std::vector<LevelCosts>& costs,
                     QuantizedChannel& channel) {
    DetailOptimizer(coefficients, layout, channelWeight, lambda, costs, channel).Run();
}

}  // namespace kvr::encoder
