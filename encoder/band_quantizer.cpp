#include "encoder/band_quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "codec/channel_stream.h"
#include "encoder/synthesis_gains.h"
#include "platform/vector_clones.h"

namespace kvr::encoder {

namespace {

constexpr int kLargestScaleTerm = 32767;
// The steps tried between the wanted one and the one that reaches every coefficient.
constexpr double kStepSearchFactor = 1.06;
// No band's step is finer: the decoder's samples are integers.
constexpr double kFinestWantedStep = 1.0;

// The scale just above `step` (so that the largest value still reaches the largest
// coefficient, truncation and all) with the largest denominator that keeps both terms in 16
// bits.
void SetScale(ChannelParams& params, int band, double step) {
    const double denominator =
        std::min<double>(kLargestScaleTerm, std::floor(kLargestScaleTerm / step));
    const long numerator =
        std::min<long>(kLargestScaleTerm, static_cast<long>(std::ceil(step * denominator)));
    params.posScaleNum[band] = static_cast<std::int16_t>(numerator);
    params.negScaleNum[band] = static_cast<std::int16_t>(-numerator);
    params.scaleDen[band] = static_cast<std::int16_t>(denominator);
}

// Values of one band: the decoder's reconstruction of each magnitude and the thresholds
// between them, where each value begins (0 for zero). The thresholds have a sentinel below zero
// and two above the largest value, which the quantization side by side reads.
class BandQuantizer {
  public:
    BandQuantizer(BandScales scales, int largest, double rounding)
        : largest_(largest), padded_(static_cast<std::size_t>(largest) + 4, INFINITY) {
        std::vector<std::int16_t> reconstruction(static_cast<std::size_t>(largest) + 1);
        for (int v = 0; v <= largest; ++v) reconstruction[v] = Coefficient(v, scales);
        padded_[0] = padded_[1] = 0;
        float* const thresholds = padded_.data() + 1;
        for (int v = 1; v <= largest; ++v) {
            const double below = reconstruction[v - 1];
            thresholds[v] =
                static_cast<float>(below + (1 - rounding) * (reconstruction[v] - below));
        }
        // The zero bin's edge follows the step itself, not its truncated first value: where a
        // step below 2 brings 1 back as 1, every coefficient of 1 would otherwise leave the zero
        // bin at once, a flood of values that costs more than it brings back.
        thresholds[1] =
            std::max(thresholds[1], static_cast<float>((1 - rounding) * scales.positive));
        inverseStep_ = 1.0f / scales.positive;
        rounding_ = static_cast<float>(rounding);
    }

    int Quantize(float coefficient) const {
        const float* const thresholds = padded_.data() + 1;
        const float magnitude = std::fabs(coefficient);
        // Most detail coefficients fall in the zero bin; the thresholds rise with the value.
        if (magnitude < thresholds[1]) return 0;
        int v = std::min(largest_, static_cast<int>(magnitude * inverseStep_ + rounding_));
        while (v < largest_ && magnitude >= thresholds[v + 1]) ++v;
        while (v > 0 && magnitude < thresholds[v]) --v;
        return coefficient < 0 ? -v : v;
    }

    // Quantize without a branch, for coefficients side by side: the value is the one the step
    // gives or one either side of it, as the thresholds rise with the value. `found` is cleared
    // where it lies further off, and Quantize must settle the coefficient. Its terms are taken
    // out of the quantizer, so that a loop holds them in registers.
    struct Near {
        const float* padded;
        float inverseStep;
        float rounding;
        int largest;

        int Quantize(float coefficient, int& found) const {
            const float magnitude = std::fabs(coefficient);
            const int estimate =
                std::min(largest, static_cast<int>(magnitude * inverseStep + rounding));
            // The thresholds of the values from the one below the estimate on.
            const float below = padded[estimate], at = padded[estimate + 1],
                        above = padded[estimate + 2], beyond = padded[estimate + 3];
            const bool down = at > magnitude, up = above <= magnitude;
            found &= ((!down) | (below <= magnitude)) & ((!up) | (beyond > magnitude));
            const int v = estimate - down + up;
            return coefficient < 0 ? -v : v;
        }
    };
    Near Nearby() const { return {padded_.data(), inverseStep_, rounding_, largest_}; }

    // Below it a coefficient's value is zero.
    float ZeroBinEdge() const { return padded_[2]; }

    // The smallest whole magnitude of value `v` or more, from 1 to the largest value; the
    // thresholds rise with the value, so each value takes the magnitudes from its own up to
    // the next one's.
    std::size_t FirstMagnitudeOf(int v) const {
        return static_cast<std::size_t>(std::ceil(padded_[static_cast<std::size_t>(v) + 1]));
    }
    int Largest() const { return largest_; }

  private:
    int largest_;
    float inverseStep_ = 0;
    float rounding_ = 0;
    std::vector<float> padded_;
};

KVR_VECTOR_CLONES Sample LargestMagnitudeOfRow(const Sample* line, std::uint32_t columns) {
    Sample largest = 0;
    for (std::uint32_t c = 0; c < columns; ++c) largest = std::max(largest, std::abs(line[c]));
    return largest;
}

// A row of a band's values, unshifted, side by side in blocks. Most blocks of a fine band hold
// only coefficients of the zero bin, and become zeros.
KVR_VECTOR_CLONES void QuantizeRow(const BandQuantizer& quantizer, const Sample* line,
                                   std::size_t count, std::int8_t* __restrict out) {
    constexpr std::size_t kBlock = 16;
    const float edge = quantizer.ZeroBinEdge();
    const BandQuantizer::Near near = quantizer.Nearby();
    for (std::size_t from = 0; from < count; from += kBlock) {
        const std::size_t to = std::min(count, from + kBlock);
        int reached = 0;
        for (std::size_t i = from; i < to; ++i)
            reached |= std::fabs(static_cast<float>(line[i])) >= edge;
        if (reached == 0) {
            std::fill(out + from, out + to, 0);
            continue;
        }
        // Found in full words, then narrowed: the vector code keeps one width throughout.
        int found = 1, values[kBlock];
        for (std::size_t i = from; i < to; ++i)
            values[i - from] = near.Quantize(static_cast<float>(line[i]), found);
        if (found != 0) {
            for (std::size_t i = from; i < to; ++i)
                out[i] = static_cast<std::int8_t>(values[i - from]);
            continue;
        }
        for (std::size_t i = from; i < to; ++i)
            out[i] = static_cast<std::int8_t>(quantizer.Quantize(static_cast<float>(line[i])));
    }
}

Magnitudes MagnitudesOf(const SamplePlane& plane, const BandRect& rect) {
    Sample largest = -1;
    for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r)
        largest = std::max(largest, LargestMagnitudeOfRow(plane.Row(r) + rect.left, rect.columns));
    const auto size = static_cast<std::size_t>(largest + 1);
    // Four sets of counts, each coefficient's in the set of its column by four: the small
    // magnitudes most of a band holds would otherwise wait for each count before the next.
    std::vector<std::uint32_t> sets(4 * size, 0);
    std::uint32_t* const set[4] = {sets.data(), sets.data() + size, sets.data() + 2 * size,
                                   sets.data() + 3 * size};
    for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
        const Sample* line = plane.Row(r) + rect.left;
        std::uint32_t c = 0;
        for (; c + 4 <= rect.columns; c += 4) {
            for (std::uint32_t k = 0; k < 4; ++k) ++set[k][std::abs(line[c + k])];
        }
        for (; c < rect.columns; ++c) ++set[0][std::abs(line[c])];
    }
    Magnitudes counts(size);
    for (std::size_t m = 0; m < size; ++m)
        counts[m] = set[0][m] + set[1][m] + set[2][m] + set[3][m];
    return counts;
}

// The squared error that quantizing with `step` leaves in the band, roughly: the coefficients
// below the zero bin's edge become zeros, those beyond the largest value are clipped to it, and
// the others miss by an even spread.
double LossOfStep(const Magnitudes& counts, double step, int largestValue, double rounding) {
    const double zeroBelow = (1 - rounding) * step, top = largestValue * step;
    const double spread = step * step / 12;
    double loss = 0;
    for (std::size_t magnitude = 1; magnitude < counts.size(); ++magnitude) {
        if (counts[magnitude] == 0) continue;
        const double m = static_cast<double>(magnitude);
        double e = spread;
        if (m < zeroBelow) e = m * m;
        if (m > top) e = (m - top) * (m - top);
        loss += e * counts[magnitude];
    }
    return loss;
}

double ReachOf(const Magnitudes& counts) {
    return static_cast<double>(counts.size() - 1) / kLargestDetailValue;
}

// The steps tried between `finest` and the reach, coarsest first: a fixed ladder down from the
// reach, so that a finer wanted step never gives a coarser one, and a higher quality never a
// worse band.
StepLadder LadderOf(const Magnitudes& counts, double rounding, double finest) {
    StepLadder ladder{rounding, {}, {}, {}};
    for (double step = ReachOf(counts); step > finest; step /= kStepSearchFactor) {
        const double loss = LossOfStep(counts, step, kLargestDetailValue, rounding);
        // The first of equal losses stays the least.
        const bool least = ladder.steps.empty() || loss < ladder.leastLosses.back();
        ladder.leastAt.push_back(least ? static_cast<std::uint32_t>(ladder.steps.size())
                                       : ladder.leastAt.back());
        ladder.leastLosses.push_back(least ? loss : ladder.leastLosses.back());
        ladder.steps.push_back(step);
    }
    return ladder;
}

// A detail band's step: from the one wanted up to the one whose largest value reaches the
// band's largest coefficient, whichever loses the least. Too fine a step clips the band's few
// largest coefficients; a coarser one costs all the others. Of equal losses the coarsest step
// is taken, the wanted one last.
double StepWithinReach(const Magnitudes& counts, double wanted, const StepLadder& ladder) {
    if (wanted >= ReachOf(counts)) return wanted;
    const auto tried = static_cast<std::size_t>(
        std::partition_point(ladder.steps.begin(), ladder.steps.end(),
                             [wanted](double step) { return step > wanted; }) -
        ladder.steps.begin());
    if (tried == 0) return wanted;
    const double loss = LossOfStep(counts, wanted, kLargestDetailValue, ladder.rounding);
    return ladder.leastLosses[tried - 1] < loss ? ladder.steps[ladder.leastAt[tried - 1]] : wanted;
}

double LargestMagnitude(const SamplePlane& plane, const BandRect& rect, double shift) {
    double largest = 0;
    for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
        const Sample* line = plane.Row(r);
        for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c)
            largest = std::max(largest, std::fabs(line[c] + shift));
    }
    return largest;
}

// The low band is quantized more finely than its gain asks for: it is few coefficients in any
// picture of several levels, and all there is of a picture of none. Its largest coefficients
// are never clipped: they are the brightest and darkest areas of the picture.
constexpr double kLowPassRefinement = 4;

double WantedStep(const ImageLayout& layout, const QuantizerSettings& settings, int band) {
    const bool lowPass = band == 3 * layout.levels;
    const double gain = SynthesisGain(layout.levels, band) * settings.channelWeight;
    const double refinement = lowPass ? kLowPassRefinement : 1.0;
    return std::max(kFinestWantedStep, settings.baseStep / std::sqrt(gain) / refinement);
}

// `ladder`, where given at the settings' rounding, is the band's from BandStepLadders.
double DetailStep(const ImageLayout& layout, const QuantizerSettings& settings, int band,
                  const Magnitudes& magnitudes, const StepLadder* ladder) {
    const double wanted = WantedStep(layout, settings, band);
    const double step =
        ladder != nullptr && ladder->rounding == settings.detailRounding
            ? StepWithinReach(magnitudes, wanted, *ladder)
            : StepWithinReach(magnitudes, wanted,
                              LadderOf(magnitudes, settings.detailRounding, wanted));
    return std::min(step, double{kLargestScaleTerm} / kLargestDetailValue);
}

// The band's ladder among BandStepLadders', or none where they are not known.
const StepLadder* LadderOfBand(const std::vector<StepLadder>& ladders, int band) {
    return ladders.empty() ? nullptr : &ladders[static_cast<std::size_t>(band)];
}

// `magnitudes` and `ladder` are those of a detail band.
double BandStep(const ImageLayout& layout, const QuantizerSettings& settings,
                const SamplePlane& coefficients, const BandRect& rect, double shift,
                int largestValue, const Magnitudes* magnitudes, const StepLadder* ladder) {
    if (rect.index != 3 * layout.levels)
        return DetailStep(layout, settings, rect.index, *magnitudes, ladder);
    const double step = std::max(WantedStep(layout, settings, rect.index),
                                 LargestMagnitude(coefficients, rect, shift) / largestValue);
    return std::min(step, double{kLargestScaleTerm} / largestValue);
}

void QuantizeBand(const SamplePlane& coefficients, const ImageLayout& layout,
                  const QuantizerSettings& settings, const BandRect& rect, double shift,
                  const Magnitudes* magnitudes, const StepLadder* ladder,
                  QuantizedChannel& channel) {
    const bool lowPass = rect.index == 3 * layout.levels;
    const int largest = lowPass ? kLargestLowPassValue : kLargestDetailValue;
    const double step =
        BandStep(layout, settings, coefficients, rect, shift, largest, magnitudes, ladder);
    SetScale(channel.params, rect.index, step);
    const BandQuantizer quantizer(ScalesOfBand(channel.params, rect.index), largest,
                                  lowPass ? settings.lowPassRounding : settings.detailRounding);
    auto out = [&](std::uint32_t r) {
        return channel.values.data() + std::size_t{r} * coefficients.width + rect.left;
    };
    // Only the low band is ever shifted; the others' coefficients go to floats directly, to the
    // very values a sum with zero in doubles would give.
    if (shift == 0) {
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r)
            QuantizeRow(quantizer, coefficients.Row(r) + rect.left, rect.columns, out(r));
        return;
    }
    for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
        const Sample* line = coefficients.Row(r) + rect.left;
        for (std::uint32_t c = 0; c < rect.columns; ++c)
            out(r)[c] =
                static_cast<std::int8_t>(quantizer.Quantize(static_cast<float>(line[c] + shift)));
    }
}

}  // namespace

// Qualities scale the base step as the familiar JPEG qualities scale their tables: 50 / quality
// below 50, 2 - quality / 50 above, so that 100 would leave every band at its finest step. The
// top of the scale bends to end at a step of 1, the finest integer samples have, rather than at
// 0, so that every quality up to the highest still refines the picture.
constexpr double kStepAtFifty = 28.0;
constexpr int kBendPower = 8;

double BaseStepOfQuality(double quality) {
    if (quality < 50) return kStepAtFifty * 50 / quality;
    return kStepAtFifty * (2 - quality / 50) + std::pow((quality - 50) / 50, kBendPower);
}

double QualityOfBaseStep(double step) {
    if (step >= kStepAtFifty) return 50 * kStepAtFifty / step;
    // The step falls steadily from 50 to 100: bisection.
    double low = 50, high = 100;
    for (int round = 0; round < 40; ++round) {
        const double middle = (low + high) / 2;
        (BaseStepOfQuality(middle) > step ? low : high) = middle;
    }
    return (low + high) / 2;
}

std::vector<Magnitudes> BandMagnitudes(const SamplePlane& coefficients, const ImageLayout& layout) {
    std::vector<Magnitudes> magnitudes(static_cast<std::size_t>(BandCount(layout.levels)));
    for (const BandRect& rect : BandsInScanOrder(layout)) {
        if (rect.index != 3 * layout.levels)
            magnitudes[static_cast<std::size_t>(rect.index)] = MagnitudesOf(coefficients, rect);
    }
    return magnitudes;
}

std::vector<StepLadder> BandStepLadders(const std::vector<Magnitudes>& magnitudes,
                                        double rounding) {
    std::vector<StepLadder> ladders(magnitudes.size(), StepLadder{rounding, {}, {}, {}});
    // The low band's magnitudes are left empty, and so is its ladder.
    for (std::size_t band = 0; band < magnitudes.size(); ++band) {
        if (!magnitudes[band].empty())
            ladders[band] = LadderOf(magnitudes[band], rounding, kFinestWantedStep);
    }
    return ladders;
}

QuantizedChannel QuantizeChannel(const SamplePlane& coefficients, const ImageLayout& layout,
                                 const QuantizerSettings& settings) {
    return QuantizeChannel(coefficients, layout, settings, BandMagnitudes(coefficients, layout));
}

QuantizedChannel QuantizeChannel(const SamplePlane& coefficients, const ImageLayout& layout,
                                 const QuantizerSettings& settings,
                                 const std::vector<Magnitudes>& magnitudes,
                                 const std::vector<StepLadder>& ladders) {
    QuantizedChannel channel;
    channel.values.assign(coefficients.samples.size(), 0);
    channel.params.omittedLevels = settings.omittedLevels;
    const int codedLevels = layout.levels - settings.omittedLevels;
    for (const BandRect& rect : BandsInScanOrder(layout)) {
        const bool lowPass = rect.index == 3 * layout.levels;
        if (lowPass || LevelOfBand(layout.levels, rect.index) < codedLevels)
            QuantizeBand(coefficients, layout, settings, rect, 0.0,
                         &magnitudes[static_cast<std::size_t>(rect.index)],
                         LadderOfBand(ladders, rect.index), channel);
    }
    return channel;
}

double DetailBitsOfMagnitudes(const ImageLayout& layout, const QuantizerSettings& settings,
                              const std::vector<Magnitudes>& magnitudes,
                              const std::vector<StepLadder>& ladders) {
    const int codedLevels = layout.levels - settings.omittedLevels;
    std::vector<std::vector<double>> counts(static_cast<std::size_t>(std::max(codedLevels, 0)),
                                            std::vector<double>(kLargestDetailValue + 1, 0.0));
    for (int band = 0; band < 3 * layout.levels; ++band) {
        const int level = LevelOfBand(layout.levels, band);
        if (level >= codedLevels) continue;
        const Magnitudes& bandMagnitudes = magnitudes[static_cast<std::size_t>(band)];
        ChannelParams params{};
        SetScale(params, band,
                 DetailStep(layout, settings, band, bandMagnitudes, LadderOfBand(ladders, band)));
        const BandQuantizer quantizer(ScalesOfBand(params, band), kLargestDetailValue,
                                      settings.detailRounding);
        std::vector<double>& levelCounts = counts[static_cast<std::size_t>(level)];
        // Each value's run of magnitudes summed at once; whole counts, added exactly.
        const std::size_t size = bandMagnitudes.size();
        std::size_t from = 0;
        for (int v = 0; v <= quantizer.Largest() && from < size; ++v) {
            const std::size_t to = v == quantizer.Largest()
                                       ? size
                                       : std::clamp(quantizer.FirstMagnitudeOf(v + 1), from, size);
            levelCounts[static_cast<std::size_t>(v)] += static_cast<double>(std::accumulate(
                bandMagnitudes.begin() + static_cast<std::ptrdiff_t>(from),
                bandMagnitudes.begin() + static_cast<std::ptrdiff_t>(to), std::uint64_t{0}));
            from = to;
        }
    }
    // Every value but zero takes a bit more for its sign.
    double bits = 0;
    for (const std::vector<double>& levelCounts : counts) {
        double total = 0;
        for (double n : levelCounts) total += n;
        for (std::size_t v = 0; v < levelCounts.size(); ++v) {
            if (levelCounts[v] > 0)
                bits += levelCounts[v] * (std::log2(total / levelCounts[v]) + (v > 0 ? 1 : 0));
        }
    }
    return bits;
}

void RequantizeLowPass(const SamplePlane& coefficients, const ImageLayout& layout,
                       const QuantizerSettings& settings, double shift, QuantizedChannel& channel) {
    const BandRect rect = LowPassBandRect(layout.levels, layout.paddedWidth, layout.paddedHeight);
    QuantizeBand(coefficients, layout, settings, rect, shift, nullptr, nullptr, channel);
}

std::vector<std::int16_t> DecodedCoefficients(const QuantizedChannel& channel,
                                              const ImageLayout& layout) {
    std::vector<std::int16_t> plane(channel.values.size(), 0);
    for (const BandRect& rect : BandsInScanOrder(layout)) {
        const BandScales scales = ScalesOfBand(channel.params, rect.index);
        std::int16_t coefficientOf[256];
        for (int byte = 0; byte < 256; ++byte)
            coefficientOf[byte] = Coefficient(byte - kValueBias, scales);
        for (std::uint32_t r = rect.top; r < rect.top + rect.rows; ++r) {
            const std::size_t row = std::size_t{r} * layout.paddedWidth;
            for (std::uint32_t c = rect.left; c < rect.left + rect.columns; ++c)
                plane[row + c] = coefficientOf[channel.values[row + c] + kValueBias];
        }
    }
    return plane;
}

}  // namespace kvr::encoder
