#include "encoder/rate_distortion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codec/channel_stream.h"
#include "codec/format.h"
#include "encoder/synthesis_gains.h"
#include "platform/vector_clones.h"

namespace kvr::encoder {

namespace {

// The root shares the byte range with the values, so its cost sits in the same table.
constexpr int kRootByte = kZeroTreeRoot + kValueBias;
// A value unseen in a level still comes now and then: the model's counts start at one.
constexpr double kCountPrior = 0.5;

// The price of a bit varies from row to row of the trees, evenly spread this share either side
// of the quality's: a band's coefficients of one magnitude all weigh alike, and at one price
// they would all change their value at once, the size of the file jumping with them where the
// steps are fine. Spread, they change a row at a time, and a search for a size finds every size
// between, at a cost in error that the spread's square bounds.
constexpr double kPriceSpread = 0.1;

// From 1 - kPriceSpread to 1 + kPriceSpread, any run of rows spread evenly across it.
double PriceOfRow(std::uint32_t row) {
    constexpr double kGoldenFraction = 0.6180339887498949;
    const double fraction = std::fmod((row + 0.5) * kGoldenFraction, 1.0);
    return 1 + kPriceSpread * (2 * fraction - 1);
}

// Each sign's reconstructions of the magnitudes 0 to the largest value, then two sentinels above
// it, so that the searches for the value below stop.
constexpr int kReconstructionRun = kLargestDetailValue + 3;

// What the choices in one band weigh: the decoder's reconstruction of each value, the bits
// of each, and the weight of an error there.
struct BandTerms {
    // Of positive values, then of negative ones, each by its magnitude.
    float reconstruction[2 * kReconstructionRun];
    float rate[256];
    float inverseStep;
    float weight;      // of the row's positions in the columns of gain 1
    float zeroMargin;  // the bits of 1 over those of a zero, priced
    float rootRate;
    float first;     // the smallest value's reconstruction
    float zeroUpTo;  // up to which zero always wins over 1
};

// Up to which magnitude zero always wins over 1 at `weight`: below the smallest value's
// reconstruction, 1 is the only value to weigh against zero, and up to there the error it saves
// does not pay for its bits over a zero's. Where an error weighs nothing (the padding beyond
// the picture), everywhere.
inline float ZeroUpTo(const BandTerms& t, float weight) {
    return weight > 0 ? t.first / 2 + t.zeroMargin / (2 * weight * t.first) : INFINITY;
}

// Whether a magnitude weighs any value against a root.
inline bool Weighed(const BandTerms& t, float magnitude) {
    return (magnitude >= t.first) | (magnitude > t.zeroUpTo);
}

// The children of a row of positions above the finest coded level: their trees' least costs and
// pruned losses in the two rows below, two columns a position.
struct ChildRows {
    const float* upperCost = nullptr;
    const float* lowerCost = nullptr;
    const float* upperPruned = nullptr;
    const float* lowerPruned = nullptr;

    float Cost(std::size_t i) const {
        return upperCost[2 * i] + upperCost[2 * i + 1] + lowerCost[2 * i] + lowerCost[2 * i + 1];
    }
    float Pruned(std::size_t i) const {
        return upperPruned[2 * i] + upperPruned[2 * i + 1] + lowerPruned[2 * i] +
               lowerPruned[2 * i + 1];
    }
};

// The least cost of a position's tree and its loss pruned, the decoder's rounding and all, with
// `choice` the value chosen or a root, as DecideOne below finds them but without a branch.
// kWeighed weighs the values below and above the magnitude too, the one below being the one
// its step gives or the next one up, as the reconstructions rise by at least 1 a value: false
// where the rounding of the step took it beyond them, and DecideOne must settle the position.
template <bool kFinest, bool kWeighed>
inline bool DecidePosition(const BandTerms& t, Sample coefficient, const ChildRows& children,
                           std::size_t i, float& cost, float& pruned, std::int8_t& choice) {
    const float childrenCost = kFinest ? 0.0f : children.Cost(i);
    const auto magnitude = static_cast<float>(std::abs(coefficient));
    const float zeroLoss = t.weight * magnitude * magnitude;
    const float prunedLoss = kFinest ? zeroLoss : zeroLoss + children.Pruned(i);
    float best = prunedLoss + t.rootRate;
    int chosen = kZeroTreeRoot;
    auto weigh = [&](bool weighed, float option, int value) {
        const float withChildren = kFinest ? option : option + childrenCost;
        const bool better = weighed & (withChildren < best);
        chosen = better ? value : chosen;
        best = better ? withChildren : best;
    };
    if (!kFinest) weigh(true, zeroLoss + t.rate[kValueBias], 0);
    bool found = true;
    if (kWeighed) {
        const bool below = coefficient < 0;
        const int estimate =
            std::min(kLargestDetailValue, static_cast<int>(magnitude * t.inverseStep));
        const int at = (below ? kReconstructionRun : 0) + estimate;
        const float r0 = t.reconstruction[at], r1 = t.reconstruction[at + 1],
                    r2 = t.reconstruction[at + 2];
        const bool up = r1 <= magnitude;
        const int k = estimate + up;
        const float atK = up ? r1 : r0, aboveK = up ? r2 : r1;
        // The value below (at least 1) and the one above; where they are one, it is weighed
        // twice. Their reconstructions are selected apart from the subtractions, which the
        // compiler would otherwise branch around, leaving the loop unvectorised.
        const int v1 = std::max(k, 1), v2 = std::min(k + 1, kLargestDetailValue);
        const float reconstruction1 = k >= 1 ? atK : aboveK;
        const float reconstruction2 = k < kLargestDetailValue ? aboveK : atK;
        const float miss1 = magnitude - reconstruction1, miss2 = magnitude - reconstruction2;
        const int value1 = below ? -v1 : v1, value2 = below ? -v2 : v2;
        const bool weighed = Weighed(t, magnitude);
        weigh(weighed, t.weight * miss1 * miss1 + t.rate[value1 + kValueBias], value1);
        weigh(weighed, t.weight * miss2 * miss2 + t.rate[value2 + kValueBias], value2);
        found = (!weighed) | ((r0 <= magnitude) & (r2 > magnitude));
    }
    cost = best;
    pruned = prunedLoss;
    choice = static_cast<std::int8_t>(chosen);
    return found;
}

// The trees of a run of positions side by side, in blocks: most blocks hold only magnitudes
// that weigh no value. False where a position must be settled one by one.
template <bool kFinest>
inline bool DecideRun(const BandTerms& t, const Sample* line, std::size_t count,
                      const ChildRows& children, float* __restrict cost, float* __restrict pruned,
                      std::int8_t* __restrict choice) {
    constexpr std::size_t kBlock = 32;
    int found = 1;
    for (std::size_t from = 0; from < count; from += kBlock) {
        const std::size_t to = std::min(count, from + kBlock);
        int weighed = 0;
        for (std::size_t i = from; i < to; ++i)
            weighed |= Weighed(t, static_cast<float>(std::abs(line[i])));
        if (weighed != 0) {
            for (std::size_t i = from; i < to; ++i) {
                found &= DecidePosition<kFinest, true>(t, line[i], children, i, cost[i], pruned[i],
                                                       choice[i]);
            }
            continue;
        }
        for (std::size_t i = from; i < to; ++i)
            DecidePosition<kFinest, false>(t, line[i], children, i, cost[i], pruned[i], choice[i]);
    }
    return found != 0;
}

KVR_VECTOR_CLONES bool DecideFinestRun(const BandTerms& t, const Sample* line, std::size_t count,
                                       float* __restrict cost, float* __restrict pruned,
                                       std::int8_t* __restrict choice) {
    return DecideRun<true>(t, line, count, {}, cost, pruned, choice);
}

KVR_VECTOR_CLONES bool DecideParentRun(const BandTerms& t, const Sample* line, std::size_t count,
                                       const ChildRows& children, float* __restrict cost,
                                       float* __restrict pruned, std::int8_t* __restrict choice) {
    return DecideRun<false>(t, line, count, children, cost, pruned, choice);
}

// The values of a row of choices from `pairs` of their parents' choices, two children in a row to
// a parent, side by side: below a root everything is a root too, of value zero. In masks, which
// the compiler turns into vector code where it would branch on selections.
KVR_VECTOR_CLONES void ApplyBelowParents(const std::int8_t* parents, std::int8_t* __restrict chosen,
                                         std::int8_t* __restrict values, std::size_t pairs) {
    constexpr std::int8_t kRoot = kZeroTreeRoot;
    for (std::size_t j = 0; j < pairs; ++j) {
        const auto pruned = static_cast<std::int8_t>(-(parents[j] == kRoot));
        for (std::size_t k = 0; k < 2; ++k) {
            std::int8_t& child = chosen[2 * j + k];
            const auto choice = static_cast<std::int8_t>((child & ~pruned) | (kRoot & pruned));
            child = choice;
            values[2 * j + k] = static_cast<std::int8_t>(choice & -(choice != kRoot));
        }
    }
}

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
          keptCost_(scratch.costs),
          keptPruned_(scratch.prunedLosses),
          choice_(scratch.choices) {}

    void Run() {
        if (codedLevels_ <= 0) return;
        choice_.resize(coefficients_.samples.size());
        // The finest coded level, most of the positions, is decided with its parents: only the
        // trees of the levels above it are kept, in the corner of the plane they lie in, and
        // every one read is written first, from the finest kept level up.
        const int unkept = layout_.levels - codedLevels_ + 1;
        treeStride_ = layout_.paddedWidth >> unkept;
        keptCost_.resize(std::size_t{treeStride_} * (layout_.paddedHeight >> unkept));
        keptPruned_.resize(keptCost_.size());
        for (FinestRow& row : finest_) {
            row.cost.resize(layout_.paddedWidth);
            row.pruned.resize(layout_.paddedWidth);
        }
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
    struct Tree {
        float cost;        // the least cost of the position's tree
        float prunedLoss;  // the squared error of the tree pruned
    };

    BandRect Rect(int level, DetailBand band) const {
        return DetailBandRect(layout_.levels, layout_.paddedWidth, layout_.paddedHeight, level,
                              band);
    }

    void SetTerms(const BandRect& rect, BandTerms& terms) const {
        const BandScales scales = ScalesOfBand(channel_.params, rect.index);
        float* const positive = terms.reconstruction;
        float* const negative = terms.reconstruction + kReconstructionRun;
        for (int v = 0; v <= kLargestDetailValue; ++v) {
            positive[v] = static_cast<float>(Coefficient(v, scales));
            negative[v] = -static_cast<float>(Coefficient(-v, scales));
        }
        for (int v = kLargestDetailValue + 1; v < kReconstructionRun; ++v)
            positive[v] = negative[v] = INFINITY;
        terms.inverseStep = scales.positive > 0 ? 1.0f / scales.positive : 0.0f;
        terms.first = positive[1];
    }

    // What an error weighs in a band: inside it, and by its rows' and columns' gains.
    struct BandWeights {
        double inside;
        LineGains rows, columns;

        float OfRow(const BandRect& rect, std::uint32_t r) const {
            return static_cast<float>(inside * rows.gains[r - rect.top]);
        }
    };

    BandWeights WeightsOf(const BandRect& rect) const {
        return {SynthesisGain(layout_.levels, rect.index) * channelWeight_, RowGains(layout_, rect),
                ColumnGains(layout_, rect)};
    }

    // The row's part of the terms: its weight, and its bits at the price of the trees in row
    // `priceRow` of `level`.
    void SetRow(int level, std::uint32_t priceRow, float weight, BandTerms& terms) const {
        const auto price = static_cast<float>(lambda_ * PriceOfRow(priceRow));
        for (int b = 0; b < 256; ++b)
            terms.rate[b] = price * costs_[static_cast<std::size_t>(level)][b];
        terms.rootRate = terms.rate[kRootByte];
        const bool finest = level == codedLevels_ - 1;
        const float zeroRate = finest ? terms.rootRate : terms.rate[kValueBias];
        terms.zeroMargin = terms.rate[kValueBias + 1] - zeroRate;
        SetWeight(weight, terms);
    }

    // The weight alone, for a row at the price of the one before.
    static void SetWeight(float weight, BandTerms& terms) {
        terms.weight = weight;
        terms.zeroUpTo = ZeroUpTo(terms, weight);
    }

    // The positions of a row in the columns that weigh otherwise than the band's others, which
    // the run decided at the row's weight, decided again at their own.
    template <bool kFinest>
    static void DecideUnevenColumns(const BandTerms& t, const LineGains& columns,
                                    const Sample* line, const ChildRows& children, float* cost,
                                    float* pruned, std::int8_t* chosen) {
        for (const std::uint32_t i : columns.uneven) {
            const auto weight = static_cast<float>(t.weight * columns.gains[i]);
            const Tree tree = DecideOne<kFinest>(t, weight, ZeroUpTo(t, weight), line[i],
                                                 kFinest ? 0 : children.Cost(i),
                                                 kFinest ? 0 : children.Pruned(i), chosen[i]);
            cost[i] = tree.cost;
            pruned[i] = tree.prunedLoss;
        }
    }

    // The cheapest way to code the tree of a position holding `coefficient`, given its children's
    // least costs and pruned losses (none in the finest level), and what the tree loses when
    // pruned; `choice` takes the value chosen, or a root. It settles the positions that
    // DecidePosition cannot.
    template <bool kFinest>
    static Tree DecideOne(const BandTerms& t, float weight, float zeroUpTo, Sample coefficient,
                          float children, float childrenPruned, std::int8_t& choice) {
        const auto magnitude = static_cast<float>(std::abs(coefficient));
        const float zeroLoss = weight * magnitude * magnitude;
        const float prunedLoss = zeroLoss + childrenPruned;
        float best = prunedLoss + t.rootRate;
        int chosen = kZeroTreeRoot;
        // Each option weighed without a branch: which wins follows the picture.
        auto weigh = [&](float cost, int value) {
            chosen = cost < best ? value : chosen;
            best = std::min(best, cost);
        };
        if (!kFinest) weigh(zeroLoss + t.rate[kValueBias] + children, 0);
        if (magnitude >= t.first || magnitude > zeroUpTo) {
            const bool below = coefficient < 0;
            const float* reconstruction = t.reconstruction + (below ? kReconstructionRun : 0);
            int k = std::min(kLargestDetailValue, static_cast<int>(magnitude * t.inverseStep));
            while (reconstruction[k + 1] <= magnitude) ++k;
            while (k > 0 && reconstruction[k] > magnitude) --k;
            // The value below and the one above; where they are one, it is weighed twice.
            for (const int v : {std::max(k, 1), std::min(k + 1, kLargestDetailValue)}) {
                const float miss = magnitude - reconstruction[v];
                const int value = below ? -v : v;
                weigh(weight * miss * miss + t.rate[value + kValueBias] + children, value);
            }
        }
        choice = static_cast<std::int8_t>(chosen);
        return {best, prunedLoss};
    }

    // A finest coded level without parents in the coded levels: the choices alone.
    void DecideAlone(int level, DetailBand band) {
        const BandRect rect = Rect(level, band);
        BandTerms terms;
        SetTerms(rect, terms);
        const BandWeights weights = WeightsOf(rect);
        std::int8_t* const choices = choice_.data();
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            SetRow(level, r, weights.OfRow(rect, r), terms);
            const Sample* line = coefficients_.Row(r);
            std::int8_t* const chosen = choices + std::size_t{r} * layout_.paddedWidth;
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c) {
                const auto weight =
                    static_cast<float>(terms.weight * weights.columns.gains[c - rect.left]);
                DecideOne<true>(terms, weight, ZeroUpTo(terms, weight), line[c], 0, 0, chosen[c]);
            }
        }
    }

    // Each position's tree in one band of a level above the finest coded one, a row at a time,
    // from its children's: kept ones, or those of the finest level, decided here.
    void Decide(int level, DetailBand band) {
        const BandRect rect = Rect(level, band);
        const bool childrenFinest = level + 2 == codedLevels_;
        BandTerms terms, childTerms;
        SetTerms(rect, terms);
        const BandWeights weights = WeightsOf(rect);
        const BandRect childRect = Rect(level + 1, band);
        if (childrenFinest) SetTerms(childRect, childTerms);
        const BandWeights childWeights = childrenFinest ? WeightsOf(childRect) : weights;
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            SetRow(level, r, weights.OfRow(rect, r), terms);
            ChildRows children;
            if (childrenFinest) {
                DecideFinestRows(level + 1, r, childRect, childWeights, childTerms);
                children = {finest_[0].cost.data(), finest_[1].cost.data(),
                            finest_[0].pruned.data(), finest_[1].pruned.data()};
            } else {
                const std::size_t upper = std::size_t{2 * r} * treeStride_ + 2 * rect.left;
                const std::size_t lower = upper + treeStride_;
                children = {keptCost_.data() + upper, keptCost_.data() + lower,
                            keptPruned_.data() + upper, keptPruned_.data() + lower};
            }
            const Sample* const line = coefficients_.Row(r) + rect.left;
            const std::size_t at = std::size_t{r} * treeStride_ + rect.left;
            float* const cost = keptCost_.data() + at;
            float* const pruned = keptPruned_.data() + at;
            std::int8_t* const chosen =
                choice_.data() + std::size_t{r} * layout_.paddedWidth + rect.left;
            if (!DecideParentRun(terms, line, rect.columns, children, cost, pruned, chosen)) {
                for (std::size_t i = 0; i < rect.columns; ++i) {
                    const Tree tree =
                        DecideOne<false>(terms, terms.weight, terms.zeroUpTo, line[i],
                                         children.Cost(i), children.Pruned(i), chosen[i]);
                    cost[i] = tree.cost;
                    pruned[i] = tree.prunedLoss;
                }
            }
            DecideUnevenColumns<false>(terms, weights.columns, line, children, cost, pruned,
                                       chosen);
        }
    }

    // The trees of the two rows of band `rect` of the finest coded level below row `parentRow`
    // of their parents, into finest_, their choices into the plane's.
    void DecideFinestRows(int level, std::uint32_t parentRow, const BandRect& rect,
                          const BandWeights& weights, BandTerms& terms) {
        for (std::uint32_t k = 0; k < 2; ++k) {
            const std::uint32_t r = 2 * parentRow + k;
            // The two rows below a parent row share its price.
            if (k == 0) {
                SetRow(level, parentRow, weights.OfRow(rect, r), terms);
            } else {
                SetWeight(weights.OfRow(rect, r), terms);
            }
            const Sample* const line = coefficients_.Row(r) + rect.left;
            std::int8_t* const choices =
                choice_.data() + std::size_t{r} * layout_.paddedWidth + rect.left;
            FinestRow& out = finest_[k];
            float* const cost = out.cost.data();
            float* const pruned = out.pruned.data();
            if (!DecideFinestRun(terms, line, rect.columns, cost, pruned, choices)) {
                for (std::size_t i = 0; i < rect.columns; ++i) {
                    const Tree tree = DecideOne<true>(terms, terms.weight, terms.zeroUpTo, line[i],
                                                      0, 0, choices[i]);
                    cost[i] = tree.cost;
                    pruned[i] = tree.prunedLoss;
                }
            }
            DecideUnevenColumns<true>(terms, weights.columns, line, {}, cost, pruned, choices);
        }
    }

    // The choices from the coarsest level down: below a pruned tree everything is zero.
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
            ApplyBelowParents(choices + std::size_t{r / 2} * width + rect.left / 2,
                              chosen + rect.left, out + rect.left, rect.columns / 2);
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
    // The trees of the levels above the finest coded one, by position.
    std::vector<float>& keptCost_;
    std::vector<float>& keptPruned_;
    std::vector<std::int8_t>& choice_;
    // The trees of two rows of the finest coded level, below one row of their parents.
    struct FinestRow {
        std::vector<float> cost, pruned;
    };
    FinestRow finest_[2];
};

}  // namespace

std::vector<LevelCosts> LevelCostsOf(const std::vector<LevelCounts>& counts) {
    std::vector<LevelCosts> costs(counts.size());
    for (std::size_t level = 0; level < counts.size(); ++level) {
        const LevelCounts& count = counts[level];
        std::uint64_t values = 0;
        for (std::uint32_t n : count) values += n;
        const double total = static_cast<double>(values) + kCountPrior * 256;
        for (int b = 0; b < 256; ++b) {
            const int mirror = 2 * kValueBias - b;
            const bool paired = b != kValueBias && b != kRootByte && mirror != kRootByte &&
                                mirror >= 0 && mirror < 256;
            const double n = paired ? (double{1.0} * count[b] + count[mirror]) / 2 : count[b];
            costs[level][b] = static_cast<float>(std::log2(total / (n + kCountPrior)));
        }
    }
    return costs;
}

std::vector<LevelCosts> LevelCostsOf(const ChannelScan& scan) {
    std::vector<LevelCounts> counts(scan.levelStarts.size(), LevelCounts{});
    for (std::size_t level = 0; level < scan.levelStarts.size(); ++level) {
        const std::size_t from = scan.levelStarts[level];
        const std::size_t to =
            level + 1 < scan.levelStarts.size() ? scan.levelStarts[level + 1] : scan.details.size();
        for (std::size_t k = from; k < to; ++k) ++counts[level][scan.details[k] + kValueBias];
    }
    return LevelCostsOf(counts);
}

void OptimizeDetails(const SamplePlane& coefficients, const ImageLayout& layout,
                     double channelWeight, double lambda, const std::vector<LevelCosts>& costs,
                     QuantizedChannel& channel, DetailScratch& scratch) {
    DetailOptimizer(coefficients, layout, channelWeight, lambda, costs, channel, scratch).Run();
}

}  // namespace kvr::encoder
