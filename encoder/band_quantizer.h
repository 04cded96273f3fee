// Quantization: every band's coefficients become the values -128..127 that the coded data
// carries, with the band's scale chosen so that the decoder's rescaling brings each value back
// close to the coefficient.
//
// The decoder turns a value v into trunc(v x posScaleNum / scaleDen), or with negScaleNum for
// v <= 0, negated; storing negScaleNum = -posScaleNum makes the two sides one symmetric scale.
// The encoder asks the decoder's own Coefficient function for the value of every step and
// places its decision thresholds between those values, so that what it means is what decodes,
// truncation included. A value takes the coefficients from a fraction `rounding` of the way
// below its reconstruction up to the same fraction of the way below the next one: below one
// half the zero bin widens and the reconstructions sit nearer the small end of their bins,
// where most coefficients of a detail band lie.
//
// The step of a band is the quality's base step over the square root of the band's synthesis
// gain and of the channel's weight in the picture's error, so that an error costs about the
// same everywhere; it is never below 1 (the decoder's samples are integers), nor below what
// brings the band's largest coefficient within the values it may use.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/decoder_context.h"
#include "encoder/image_layout.h"
#include "encoder/sample_plane.h"

namespace kvr::encoder {

// -127 marks a zerotree root in a detail band; -128 is left unused so that a channel never
// needs all 256 byte values in its table.
inline constexpr int kLargestDetailValue = 126;
inline constexpr int kLargestLowPassValue = 127;

struct QuantizerSettings {
    double baseStep = 1.0;
    double channelWeight = 1.0;  // the channel's share in the picture's squared error
    int omittedLevels = 0;
    double detailRounding = 0.5;
    double lowPassRounding = 0.5;
};

struct QuantizedChannel {
    std::vector<std::int8_t> values;  // in the plane's layout, -127..127
    ChannelParams params{};           // scales per band, omittedLevels
};

// The base step of a quality from 1 (coarsest) to 100 (finest), and the quality of a step.
double BaseStepOfQuality(double quality);
double QualityOfBaseStep(double step);

// How many coefficients of each whole magnitude a band holds, up to its largest.
using Magnitudes = std::vector<std::uint32_t>;

// Those of every detail band, by band index (the low band's left empty): what the steps are
// chosen from, at any quality.
std::vector<Magnitudes> BandMagnitudes(const SamplePlane& coefficients, const ImageLayout& layout);

// The steps a detail band tries below the one that brings its largest coefficient within the
// values, coarsest first, each with the least loss of it and those before it; of equal losses
// the first. A band's step at any wanted step is then one loss and a look-up: the many
// qualities a size search estimates take the same ladder.
struct StepLadder {
    double rounding = 0;  // the detail rounding the losses are of
    std::vector<double> steps;
    std::vector<double> leastLosses;
    std::vector<std::uint32_t> leastAt;
};

// Those of every detail band from its BandMagnitudes, down to the finest step a quality
// wants (the low band's left empty).
std::vector<StepLadder> BandStepLadders(const std::vector<Magnitudes>& magnitudes, double rounding);

// Quantizes every band of the coded levels; the bands of omitted levels get the scale 0 and
// the value 0 throughout. `magnitudes` are the coefficients' BandMagnitudes, when known, and
// `ladders` their BandStepLadders, or empty.
QuantizedChannel QuantizeChannel(const SamplePlane& coefficients, const ImageLayout& layout,
                                 const QuantizerSettings& settings);
QuantizedChannel QuantizeChannel(const SamplePlane& coefficients, const ImageLayout& layout,
                                 const QuantizerSettings& settings,
                                 const std::vector<Magnitudes>& magnitudes,
                                 const std::vector<StepLadder>& ladders = {});

// About the bits the detail values of the coded levels take at `settings`, from their bands'
// magnitudes alone: each level's values counted together, with no zerotrees. It costs next to
// nothing beside a quantization, and its ratio to the size of a coded file changes slowly with
// the step.
double DetailBitsOfMagnitudes(const ImageLayout& layout, const QuantizerSettings& settings,
                              const std::vector<Magnitudes>& magnitudes,
                              const std::vector<StepLadder>& ladders = {});

// Quantizes the low band again after adding `shift` to each of its coefficients.
void RequantizeLowPass(const SamplePlane& coefficients, const ImageLayout& layout,
                       const QuantizerSettings& settings, double shift, QuantizedChannel& channel);

// The coefficient the decoder makes of each quantized value.
std::vector<std::int16_t> DecodedCoefficients(const QuantizedChannel& channel,
                                              const ImageLayout& layout);

}  // namespace kvr::encoder
