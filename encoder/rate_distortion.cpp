#include "encoder/rate_distortion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codec/channel_stream.h"
#include "codec/format.h"
#include "encoder/synthesis_gains.h"

namespace kvr::encoder {

namespace {

constexpr int kRootByte = kZeroTreeRoot + kValueBias;
// A value unseen in a level still comes now and then: the model's counts start at one.
constexpr double kCountPrior = 0.5;

class DetailOptimizer {
  public:
    DetailOptimizer(const SamplePlane& coefficients, const ImageLayout& layout,
                    double channelWeight, double lambda, const std::vector<LevelCosts>& costs,
                    QuantizedChannel& channel, DetailScratch& scratch)
        : coefficients_(coefficients),
          layout_(layout),
          channelWeight_(channelWeight),
          lambda_(lambda),
          costs_(costs),
          channel_(channel),
          codedLevels_(layout.levels - channel.params.omittedLevels),
          trees_(scratch.trees),
          choice_(scratch.choices) {}

    void Run() {
        if (codedLevels_ <= 0) return;
        // Every position read is written first, from the finest coded level up.
        const std::size_t size = coefficients_.samples.size();
        trees_.resize(size);
        choice_.resize(size);
        for (int level = codedLevels_ - 1; level >= 0; --level) {
            for (DetailBand band : kDetailBandOrder) {
                // The finest coded level, most of the positions, has no children to weigh.
                if (level == codedLevels_ - 1) {
                    Decide<true>(level, Rect(level, band));
                } else {
                    Decide<false>(level, Rect(level, band));
                }
            }
        }
        for (int level = 0; level < codedLevels_; ++level) {
            for (DetailBand band : kDetailBandOrder) Apply(level, Rect(level, band));
        }
    }

  private:
    BandRect Rect(int level, DetailBand band) const {
        return DetailBandRect(layout_.levels, layout_.paddedWidth, layout_.paddedHeight, level,
                              band);
    }

    // The cheapest way to code each position's tree, given its children's, and what the tree
    // loses when pruned.
    template <bool kFinest>
    void Decide(int level, const BandRect& rect) {
        const BandScales scales = ScalesOfBand(channel_.params, rect.index);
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
        for (int b = 0; b < 256; ++b)
            rate[b] = static_cast<float>(lambda_) * costs_[static_cast<std::size_t>(level)][b];
        const float rootRate = rate[kRootByte];

        // Below the smallest value's reconstruction, 1 is the only value to weigh against zero,
        // and up to this magnitude the error it saves does not pay for its bits over a zero's.
        const float first = positive[1];
        const float zeroRate = kFinest ? rootRate : rate[kValueBias];
        const float zeroUpTo = first / 2 + (rate[kValueBias + 1] - zeroRate) / (2 * weight * first);
        const std::uint32_t width = layout_.paddedWidth;
        DetailScratch::Tree* const trees = trees_.data();
        std::int8_t* const choices = choice_.data();
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            const Sample* line = coefficients_.Row(r);
            const std::size_t row = std::size_t{r} * width;
            const std::size_t childRow = std::size_t{2 * r} * width;
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                const std::size_t at = row + c;
                float children = 0, childrenPruned = 0;
                if (!kFinest) {
                    const DetailScratch::Tree* upper = trees + childRow + 2 * c;
                    const DetailScratch::Tree* lower = upper + width;
                    children = upper[0].cost + upper[1].cost + lower[0].cost + lower[1].cost;
                    childrenPruned = upper[0].prunedLoss + upper[1].prunedLoss +
                                     lower[0].prunedLoss + lower[1].prunedLoss;
                }
                const auto magnitude = static_cast<float>(std::abs(line[c]));
                const float zeroLoss = weight * magnitude * magnitude;
                const float prunedLoss = zeroLoss + childrenPruned;
                float best = prunedLoss + rootRate;
                int chosen = kZeroTreeRoot;
                // Each option weighed without a branch: which wins follows the picture.
                auto weigh = [&](float cost, int value) {
                    chosen = cost < best ? value : chosen;
                    best = std::min(best, cost);
                };
                if (!kFinest) weigh(zeroLoss + rate[kValueBias] + children, 0);
                if (magnitude >= first || magnitude > zeroUpTo) {
                    const bool below = line[c] < 0;
                    const float* reconstruction = below ? negative : positive;
                    int k =
                        std::min(kLargestDetailValue, static_cast<int>(magnitude * inverseStep));
                    while (reconstruction[k + 1] <= magnitude) ++k;
                    while (k > 0 && reconstruction[k] > magnitude) --k;
                    // The value below and the one above; where they are one, it is weighed twice.
                    for (const int v : {std::max(k, 1), std::min(k + 1, kLargestDetailValue)}) {
                        const float miss = magnitude - reconstruction[v];
                        const int value = below ? -v : v;
                        weigh(weight * miss * miss + rate[value + kValueBias] + children, value);
                    }
                }
                trees[at] = {best, prunedLoss};
                choices[at] = static_cast<std::int8_t>(chosen);
            }
        }
    }

    // The choices from the coarsest level down: below a pruned tree everything is zero. Two
    // children in a row share their parent, and pruned trees come in runs.
    void Apply(int level, const BandRect& rect) {
        // Through locals: the choices' bytes could otherwise alias every other pointer.
        std::int8_t* const choices = choice_.data();
        std::int16_t* const values = channel_.values.data();
        const std::uint32_t width = layout_.paddedWidth;
        const std::uint32_t end = rect.left + rect.columns;
        auto valueOf = [](std::int8_t choice) -> std::int16_t {
            return choice == kZeroTreeRoot ? 0 : choice;
        };
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            std::int8_t* const chosen = choices + std::size_t{r} * width;
            std::int16_t* const out = values + std::size_t{r} * width;
            if (level == 0) {
                for (std::uint32_t c = rect.left; c < end; ++c) out[c] = valueOf(chosen[c]);
                continue;
            }
            // Below the coarsest level the bands start and end on even columns.
            const std::int8_t* const parents = choices + std::size_t{r / 2} * width;
            for (std::uint32_t c = rect.left; c < end; c += 2) {
                if (parents[c / 2] == kZeroTreeRoot) {
                    chosen[c] = chosen[c + 1] = kZeroTreeRoot;
                    out[c] = out[c + 1] = 0;
                } else {
                    out[c] = valueOf(chosen[c]);
                    out[c + 1] = valueOf(chosen[c + 1]);
                }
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
    std::vector<DetailScratch::Tree>& trees_;
    std::vector<std::int8_t>& choice_;
};

}  // namespace

std::vector<LevelCosts> LevelCostsOf(const ChannelScan& scan) {
    std::vector<LevelCosts> costs(scan.levelStarts.size());
    for (std::size_t level = 0; level < scan.levelStarts.size(); ++level) {
        const std::size_t from = scan.levelStarts[level];
        const std::size_t to =
            level + 1 < scan.levelStarts.size() ? scan.levelStarts[level + 1] : scan.details.size();
        std::array<double, 256> counts{};
        for (std::size_t k = from; k < to; ++k) ++counts[scan.details[k] + kValueBias];
        const double total = static_cast<double>(to - from) + kCountPrior * 256;
        for (int b = 0; b < 256; ++b) {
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
                     QuantizedChannel& channel, DetailScratch& scratch) {
    DetailOptimizer(coefficients, layout, channelWeight, lambda, costs, channel, scratch).Run();
}

}  // namespace kvr::encoder
