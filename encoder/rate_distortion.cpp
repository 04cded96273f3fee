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
        choice_.resize(coefficients_.samples.size());
        // The finest coded level, most of the positions, is decided with its parents: only the
        // trees of the levels above it are kept, in the corner of the plane they lie in, and
        // every one read is written first, from the finest kept level up.
        const int unkept = layout_.levels - codedLevels_ + 1;
        treeStride_ = layout_.paddedWidth >> unkept;
        trees_.resize(std::size_t{treeStride_} * (layout_.paddedHeight >> unkept));
        if (codedLevels_ == 1) {
            for (DetailBand band : kDetailBandOrder) DecideAlone(0, band);
        }
        for (int level = codedLevels_ - 2; level >= 0; --level) {
            for (DetailBand band : kDetailBandOrder) Decide(level, band);
        }
        for (int level = 0; level < codedLevels_; ++level) {
            for (DetailBand band : kDetailBandOrder) Apply(level, Rect(level, band));
        }
    }

  private:
    using Tree = DetailScratch::Tree;

    // What the choices in one band weigh: the decoder's reconstruction of each value, the bits
    // of each, and the weight of an error there.
    struct BandTerms {
        float positive[kLargestDetailValue + 2];
        float negative[kLargestDetailValue + 2];
        float rate[256];
        float inverseStep;
        float weight;
        float rootRate;
        float first;     // the smallest value's reconstruction
        float zeroUpTo;  // up to which zero always wins over 1
    };

    BandRect Rect(int level, DetailBand band) const {
        return DetailBandRect(layout_.levels, layout_.paddedWidth, layout_.paddedHeight, level,
                              band);
    }

    void SetTerms(int level, const BandRect& rect, BandTerms& terms) const {
        const BandScales scales = ScalesOfBand(channel_.params, rect.index);
        for (int v = 0; v <= kLargestDetailValue; ++v) {
            terms.positive[v] = static_cast<float>(Coefficient(v, scales));
            terms.negative[v] = -static_cast<float>(Coefficient(-v, scales));
        }
        // A sentinel above the largest value, so that the search for the value below stops.
        terms.positive[kLargestDetailValue + 1] = terms.negative[kLargestDetailValue + 1] =
            INFINITY;
        terms.inverseStep = scales.positive > 0 ? 1.0f / scales.positive : 0.0f;
        terms.weight =
            static_cast<float>(SynthesisGain(layout_.levels, rect.index) * channelWeight_);
        for (int b = 0; b < 256; ++b) {
            terms.rate[b] =
                static_cast<float>(lambda_) * costs_[static_cast<std::size_t>(level)][b];
        }
        terms.rootRate = terms.rate[kRootByte];
        // Below the smallest value's reconstruction, 1 is the only value to weigh against zero,
        // and up to this magnitude the error it saves does not pay for its bits over a zero's.
        terms.first = terms.positive[1];
        const bool finest = level == codedLevels_ - 1;
        const float zeroRate = finest ? terms.rootRate : terms.rate[kValueBias];
        terms.zeroUpTo = terms.first / 2 +
                         (terms.rate[kValueBias + 1] - zeroRate) / (2 * terms.weight * terms.first);
    }

    // The cheapest way to code the tree of a position holding `coefficient`, given its children's
    // least costs and pruned losses (none in the finest level), and what the tree loses when
    // pruned; `choice` takes the value chosen, or a root.
    template <bool kFinest>
    static Tree DecideOne(const BandTerms& t, Sample coefficient, float children,
                          float childrenPruned, std::int8_t& choice) {
        const auto magnitude = static_cast<float>(std::abs(coefficient));
        const float zeroLoss = t.weight * magnitude * magnitude;
        const float prunedLoss = zeroLoss + childrenPruned;
        float best = prunedLoss + t.rootRate;
        int chosen = kZeroTreeRoot;
        // Each option weighed without a branch: which wins follows the picture.
        auto weigh = [&](float cost, int value) {
            chosen = cost < best ? value : chosen;
            best = std::min(best, cost);
        };
        if (!kFinest) weigh(zeroLoss + t.rate[kValueBias] + children, 0);
        if (magnitude >= t.first || magnitude > t.zeroUpTo) {
            const bool below = coefficient < 0;
            const float* reconstruction = below ? t.negative : t.positive;
            int k = std::min(kLargestDetailValue, static_cast<int>(magnitude * t.inverseStep));
            while (reconstruction[k + 1] <= magnitude) ++k;
            while (k > 0 && reconstruction[k] > magnitude) --k;
            // The value below and the one above; where they are one, it is weighed twice.
            for (const int v : {std::max(k, 1), std::min(k + 1, kLargestDetailValue)}) {
                const float miss = magnitude - reconstruction[v];
                const int value = below ? -v : v;
                weigh(t.weight * miss * miss + t.rate[value + kValueBias] + children, value);
            }
        }
        choice = static_cast<std::int8_t>(chosen);
        return {best, prunedLoss};
    }

    // A finest coded level without parents in the coded levels: the choices alone.
    void DecideAlone(int level, DetailBand band) {
        const BandRect rect = Rect(level, band);
        BandTerms terms;
        SetTerms(level, rect, terms);
        std::int8_t* const choices = choice_.data();
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            const Sample* line = coefficients_.Row(r);
            std::int8_t* const chosen = choices + std::size_t{r} * layout_.paddedWidth;
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c)
                DecideOne<true>(terms, line[c], 0, 0, chosen[c]);
        }
    }

    // Each position's tree in one band of a level above the finest coded one, from its
    // children's: kept ones, or those of the finest level, decided here.
    void Decide(int level, DetailBand band) {
        const BandRect rect = Rect(level, band);
        const bool childrenFinest = level + 2 == codedLevels_;
        BandTerms terms, childTerms;
        SetTerms(level, rect, terms);
        if (childrenFinest) SetTerms(level + 1, Rect(level + 1, band), childTerms);
        const std::uint32_t width = layout_.paddedWidth;
        // Through locals: the choices' bytes could otherwise alias every other pointer.
        Tree* const trees = trees_.data();
        std::int8_t* const choices = choice_.data();
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            const Sample* line = coefficients_.Row(r);
            const Sample* upperLine = coefficients_.Row(2 * r);
            const Sample* lowerLine = coefficients_.Row(2 * r + 1);
            std::int8_t* const upperChoices = choices + std::size_t{2 * r} * width;
            std::int8_t* const lowerChoices = upperChoices + width;
            std::int8_t* const chosen = choices + std::size_t{r} * width;
            Tree* const row = trees + std::size_t{r} * treeStride_;
            const Tree* const upperRow = trees + std::size_t{2 * r} * treeStride_;
            const Tree* const lowerRow = upperRow + treeStride_;
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                Tree upper[2], lower[2];
                if (childrenFinest) {
                    for (std::uint32_t k = 0; k < 2; ++k) {
                        const std::uint32_t x = 2 * c + k;
                        upper[k] = DecideOne<true>(childTerms, upperLine[x], 0, 0, upperChoices[x]);
                        lower[k] = DecideOne<true>(childTerms, lowerLine[x], 0, 0, lowerChoices[x]);
                    }
                } else {
                    upper[0] = upperRow[2 * c], upper[1] = upperRow[2 * c + 1];
                    lower[0] = lowerRow[2 * c], lower[1] = lowerRow[2 * c + 1];
                }
                const float children =
                    upper[0].cost + upper[1].cost + lower[0].cost + lower[1].cost;
                const float childrenPruned = upper[0].prunedLoss + upper[1].prunedLoss +
                                             lower[0].prunedLoss + lower[1].prunedLoss;
                row[c] = DecideOne<false>(terms, line[c], children, childrenPruned, chosen[c]);
            }
        }
    }

    // The choices from the coarsest level down: below a pruned tree everything is zero. Two
    // children in a row share their parent, and pruned trees come in runs.
    void Apply(int level, const BandRect& rect) {
        // Through locals: the choices' bytes could otherwise alias every other pointer.
        std::int8_t* const choices = choice_.data();
        std::int8_t* const values = channel_.values.data();
        const std::uint32_t width = layout_.paddedWidth;
        const std::uint32_t end = rect.left + rect.columns;
        auto valueOf = [](std::int8_t choice) -> std::int8_t {
            return choice == kZeroTreeRoot ? 0 : choice;
        };
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            std::int8_t* const chosen = choices + std::size_t{r} * width;
            std::int8_t* const out = values + std::size_t{r} * width;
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
    std::uint32_t treeStride_ = 0;  // the kept trees' row length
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
        // Four sets of counts, each value's in the set of its place by four: runs of one value
        // would otherwise wait for each count before the next.
        std::array<std::array<std::uint32_t, 256>, 4> sets{};
        for (std::size_t k = from; k < to; ++k) ++sets[k % 4][scan.details[k] + kValueBias];
        std::array<double, 256> counts{};
        for (int b = 0; b < 256; ++b) {
            counts[b] = static_cast<double>(std::uint64_t{sets[0][b]} + sets[1][b] + sets[2][b] +
                                            sets[3][b]);
        }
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
