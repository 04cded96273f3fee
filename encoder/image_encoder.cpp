#include "encoder/image_encoder.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "encoder/band_quantizer.h"
#include "encoder/channel_coder.h"
#include "encoder/colour_forward.h"
#include "encoder/file_assembly.h"
#include "encoder/forward_transform.h"
#include "encoder/rare_values.h"
#include "encoder/rate_distortion.h"
#include "encoder/zerotree_scan.h"

namespace kvr::encoder {

namespace {

// The fraction below a reconstruction where the bin of a detail value begins.
constexpr double kDetailRounding = 0.33;

// Each pass of the rate-distortion choices takes its bit costs from the values of the one before;
// the first from the values of the quantization.
constexpr int kRateDistortionPasses = 2;
static_assert(kRateDistortionPasses > 1, "a coding settles its costs in a pass of its own");

// Settled bit costs serve codings whose base step is within this share, in its logarithm, of the
// one they were settled at (a third of the size, about): farther, the values' statistics differ
// too much, and a coding settles them anew.
constexpr double kSettledReach = 0.2;

// The price of a bit in squared error, in proportion to the square of the base step: where a
// uniform quantizer's error falls by that much for each bit it spends.
double LambdaOfQuality(double quality) {
    constexpr double kBitPrice = 0.12;
    const double step = BaseStepOfQuality(quality);
    return kBitPrice * step * step;
}

bool RedFirst(const EncoderSettings& settings) {
    return settings.minorVersion == '3';
}

Status CheckSettings(const SourceImage& image, const EncoderSettings& settings) {
    if (settings.minorVersion < kOldestMinorVersion || settings.minorVersion > kNewestMinorVersion)
        return Status::Error("the format version must be 2.3, 2.4 or 2.5");
    if (image.channels != 1 && image.channels != 3)
        return Status::Error("a picture has 1 (grey) or 3 (colour) channels");
    if (image.pixels.size() != std::size_t{image.width} * image.height * image.channels)
        return Status::Error("the picture's pixels do not match its size");
    if (settings.lumaOmittedLevels < 0 || settings.chromaOmittedLevels < 0)
        return Status::Error("omitted levels cannot be negative");
    return Status::Ok();
}

// Each channel's share in the error of the red, green and blue the decoder shows.
double ChannelWeight(std::size_t channel, std::size_t channels) {
    if (channels == 1) return 1.0;
    double sum = 0;
    for (const auto& row : RgbFromYiq().m) sum += row[channel] * row[channel];
    return sum / 3;
}

std::vector<QuantizerSettings> QuantizerSettingsOf(const PreparedImage& prepared, double quality) {
    const EncoderSettings& settings = prepared.settings;
    const std::size_t count = prepared.coefficients.size();
    std::vector<QuantizerSettings> result(count);
    for (std::size_t c = 0; c < count; ++c) {
        const int omitted = c == 0 ? settings.lumaOmittedLevels : settings.chromaOmittedLevels;
        result[c].baseStep = BaseStepOfQuality(quality);
        result[c].channelWeight = ChannelWeight(c, count);
        result[c].omittedLevels = std::min(omitted, prepared.layout.levels);
        result[c].detailRounding = kDetailRounding;
    }
    return result;
}

// Quantization errors do not cancel out exactly, and the decoder's integer steps round down:
// its planes come out a little off on average. The mean error of a first synthesis is given
// back: the luminance's whole part through its offset, the rest through the low bands, whose
// coefficients stand for 2^levels times the mean of the samples (`errors`, each plane's, from
// MeanPlaneErrors).
struct MeanErrorGiveBack {
    int lumaOffset;
    std::vector<double> lowPassShifts;  // each channel's, added to its low band's coefficients
};

MeanErrorGiveBack GiveBackMeanError(const PreparedImage& prepared,
                                    const std::vector<QuantizerSettings>& quantizers,
                                    std::vector<double> errors,
                                    std::vector<QuantizedChannel>& channels) {
    const long whole = std::lround(errors[0]);
    errors[0] -= static_cast<double>(whole);
    const double lowPassGain = std::ldexp(1.0, prepared.layout.levels);
    MeanErrorGiveBack giveBack{kLumaCentre + static_cast<int>(whole), {}};
    for (std::size_t c = 0; c < channels.size(); ++c) {
        giveBack.lowPassShifts.push_back(errors[c] * lowPassGain);
        RequantizeLowPass(prepared.coefficients[c], prepared.layout, quantizers[c],
                          giveBack.lowPassShifts[c], channels[c]);
    }
    return giveBack;
}

// Each channel's values chosen by rate and distortion, from the start's; `taken` lets the start
// give its values up, and keeps nothing for later codings. The choices' planes are given back
// before the stages after them, whose blocks then take their pages.
std::vector<QuantizedChannel> ChooseDetails(const PreparedImage& prepared,
                                            const std::vector<QuantizerSettings>& quantizers,
                                            double lambda, QualityStart& start, bool taken) {
    const bool settled = !start.settledCosts.empty();
    std::vector<QuantizedChannel> channels;
    DetailScratch scratch;
    for (std::size_t c = 0; c < start.channels.size(); ++c) {
        channels.push_back(taken ? std::move(start.channels[c]) : start.channels[c]);
        const auto choose = [&](const std::vector<LevelCosts>& costs) {
            OptimizeDetails(prepared.coefficients[c], prepared.layout, quantizers[c].channelWeight,
                            lambda, costs, channels[c], scratch);
        };
        if (settled) {
            choose(start.settledCosts[c]);
            continue;
        }
        choose(start.costs[c]);
        std::vector<LevelCosts> counted;
        for (int pass = 1; pass < kRateDistortionPasses; ++pass) {
            counted = LevelCostsOf(CountChannel(channels[c], prepared.layout));
            choose(counted);
        }
        if (!taken) start.settledCosts.push_back(std::move(counted));
    }
    if (!settled) start.settledQuality = start.quality;
    return channels;
}

std::vector<std::int16_t> BandColumn(const std::int16_t* entries, int bands) {
    return std::vector<std::int16_t>(entries, entries + bands);
}

FileHeader HeaderOf(const PreparedImage& prepared, const std::vector<QuantizedChannel>& channels,
                    int lumaOffset) {
    const EncoderSettings& settings = prepared.settings;
    FileHeader header;
    header.minorVersion = settings.minorVersion;
    header.headerLength = settings.headerLength;
    header.width = static_cast<std::uint16_t>(prepared.layout.width);
    header.height = static_cast<std::uint16_t>(prepared.layout.height);
    header.levels = static_cast<std::uint16_t>(prepared.layout.levels);
    header.colourType = channels.size() == kChannelCount ? kColourTypeColour : kColourTypeGrey;
    header.extension = settings.extension;
    const int bands = BandCount(prepared.layout.levels);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const ChannelParams& params = channels[c].params;
        ChannelHeader& channel = header.channels[c];
        channel.omittedLevels = static_cast<std::int16_t>(params.omittedLevels);
        channel.posScaleNum = BandColumn(params.posScaleNum, bands);
        channel.negScaleNum = BandColumn(params.negScaleNum, bands);
        channel.scaleDen = BandColumn(params.scaleDen, bands);
    }
    header.channels[0].sampleOffset = static_cast<std::int16_t>(lumaOffset);
    return header;
}

std::int64_t SumOverPicture(const SamplePlane& plane, const ImageLayout& layout) {
    std::int64_t sum = 0;
    for (std::uint32_t r = 0; r < layout.height; ++r) {
        const Sample* row = plane.Row(r);
        sum = std::accumulate(row, row + layout.width, sum);
    }
    return sum;
}

bool IsAllZero(const SamplePlane& plane) {
    for (std::uint32_t r = 0; r < plane.height; ++r) {
        const Sample* row = plane.Row(r);
        if (std::any_of(row, row + plane.width, [](Sample v) { return v != 0; })) return false;
    }
    return true;
}

RestartAt RestartOf(const PreparedImage& prepared, bool luminance) {
    switch (prepared.settings.restarts) {
        case Restarts::LargeLuminance:
            // The layout's size, which is the picture's: a plain encode gives the picture's
            // pixels back once it is prepared.
            return luminance && std::uint64_t{prepared.layout.width} * prepared.layout.height >=
                                    kRestartPixels
                       ? RestartAt::kGuess
                       : RestartAt::kDetailsWhereSmaller;
        case Restarts::None:
            return RestartAt::kNone;
        case Restarts::Every:
            break;
    }
    return RestartAt::kGuess;
}

// Whether the planes of an earlier preparation are this layout's, rows beyond it aside: the
// conversion fits the even columns up to the last but one of the padded width, and repeats the
// last column and row beyond the picture, so only the rows differ. Without levels it fits none.
bool CanTakeUp(const std::vector<SamplePlane>& colours, const ImageLayout& layout) {
    return !colours.empty() && layout.levels > 0 && colours[0].width == layout.paddedWidth &&
           colours[0].height >= layout.paddedHeight;
}

}  // namespace

int LevelsOfQuality(std::uint32_t width, std::uint32_t height, double quality) {
    constexpr std::uint32_t kCoarsestSide = 8;
    // Levels fewer than the picture's own at base steps down to each of these.
    constexpr struct {
        double step;
        int fewer;
    } kFewerLevels[] = {{7, 0}, {3.5, 2}, {2.2, 3}, {1.4, 4}};
    const int most = DefaultLevels(width, height);
    const int levels =
        most > 1 && (std::min(width, height) >> most) < kCoarsestSide ? most - 1 : most;
    const double step = BaseStepOfQuality(quality);
    int fewer = levels - 1;
    for (const auto& rung : kFewerLevels) {
        if (step >= rung.step) {
            fewer = rung.fewer;
            break;
        }
    }
    return std::min(most, std::max(1, levels - fewer));
}

Status PrepareImage(const SourceImage& image, const EncoderSettings& settings,
                    PreparedImage& prepared, std::vector<SamplePlane>* colours) {
    KVR_RETURN_IF_ERROR(CheckSettings(image, settings));
    KVR_RETURN_IF_ERROR(MakeImageLayout(
        image.width, image.height,
        settings.levels.value_or(LevelsOfQuality(image.width, image.height, settings.quality)),
        prepared.layout));
    prepared.image = &image;
    prepared.settings = settings;
    if (colours != nullptr && CanTakeUp(*colours, prepared.layout)) {
        prepared.coefficients = std::move(*colours);
        colours->clear();
        for (SamplePlane& plane : prepared.coefficients) {
            plane.height = prepared.layout.paddedHeight;
            plane.samples.resize(std::size_t{plane.width} * plane.height);
        }
    } else {
        prepared.coefficients =
            ForwardColourPlanes(image, prepared.layout, {settings.grey, RedFirst(settings)});
        if (colours != nullptr) *colours = prepared.coefficients;
    }
    prepared.sampleSums.clear();
    for (const SamplePlane& plane : prepared.coefficients)
        prepared.sampleSums.push_back(SumOverPicture(plane, prepared.layout));
    // The analysis gives its details small amends for the decoder's rounding, which a plane of
    // zeros (the chrominance of a grey picture given in colour) does not need: its zeros decode
    // to zeros exactly, where the amends, once quantized, could bring it back off grey.
    for (SamplePlane& plane : prepared.coefficients) {
        if (!IsAllZero(plane)) AnalyzeAllLevels(plane, prepared.layout.levels);
    }
    prepared.magnitudes.clear();
    for (const SamplePlane& plane : prepared.coefficients)
        prepared.magnitudes.push_back(BandMagnitudes(plane, prepared.layout));
    prepared.ladders.clear();
    return Status::Ok();
}

void PrepareStepLadders(PreparedImage& prepared) {
    prepared.ladders.clear();
    for (const std::vector<Magnitudes>& magnitudes : prepared.magnitudes)
        prepared.ladders.push_back(BandStepLadders(magnitudes, kDetailRounding));
}

namespace {

// Plane c's ladders, or none where they were not prepared.
const std::vector<StepLadder>& LaddersOf(const PreparedImage& prepared, std::size_t c) {
    static const std::vector<StepLadder> none;
    return prepared.ladders.empty() ? none : prepared.ladders[c];
}

}  // namespace

double EstimatedDetailBits(const PreparedImage& prepared, double quality) {
    const std::vector<QuantizerSettings> quantizers = QuantizerSettingsOf(prepared, quality);
    double bits = 0;
    for (std::size_t c = 0; c < quantizers.size(); ++c)
        bits += DetailBitsOfMagnitudes(prepared.layout, quantizers[c], prepared.magnitudes[c],
                                       LaddersOf(prepared, c));
    return bits;
}

Status EncodePrepared(const PreparedImage& prepared, double quality, EncodedImage& encoded,
                      const CodingOptions& options) {
    if (!(quality >= kLowestQuality && quality <= kHighestQuality))
        return Status::Error("the quality must lie from 1 to 100");
    const std::vector<QuantizerSettings> quantizers = QuantizerSettingsOf(prepared, quality);
    const std::size_t count = prepared.coefficients.size();
    QualityStart fresh;
    QualityStart& start = options.start != nullptr ? *options.start : fresh;
    if (start.quality != quality || start.channels.size() != count) {
        start.quality = quality;
        start.channels.clear();
        start.costs.clear();
        const bool near =
            start.settledCosts.size() == count &&
            std::fabs(std::log(BaseStepOfQuality(quality) /
                               BaseStepOfQuality(start.settledQuality))) <= kSettledReach;
        if (!near) start.settledCosts.clear();
        for (std::size_t c = 0; c < count; ++c) {
            // The scales, and values whose bit costs the first choices start from.
            start.channels.push_back(QuantizeChannel(prepared.coefficients[c], prepared.layout,
                                                     quantizers[c], prepared.magnitudes[c],
                                                     LaddersOf(prepared, c)));
            if (start.settledCosts.empty())
                start.costs.push_back(
                    LevelCostsOf(CountChannel(start.channels[c], prepared.layout)));
        }
    }
    const bool settled = !start.settledCosts.empty();
    const double lambda = LambdaOfQuality(quality) * options.bitPriceScale;
    std::vector<QuantizedChannel> channels =
        ChooseDetails(prepared, quantizers, lambda, start, options.start == nullptr);
    // A settled coding gives back the mean error its settling measured: it moves by hundredths
    // of a unit within the settled costs' reach, and measuring it takes a synthesis.
    if (!settled) {
        start.settledErrors = MeanPlaneErrors(prepared.sampleSums, prepared.layout, channels);
    }
    const MeanErrorGiveBack giveBack =
        GiveBackMeanError(prepared, quantizers, start.settledErrors, channels);
    const int lumaOffset = giveBack.lumaOffset;
    std::vector<ChannelScan> scans;
    for (std::size_t c = 0; c < count; ++c) {
        scans.push_back(ScanChannel(channels[c], prepared.layout));
        MergeRareValues(prepared.coefficients[c], prepared.layout, quantizers[c].channelWeight,
                        lambda, giveBack.lowPassShifts[c], channels[c], scans[c]);
    }
    encoded.error = {};
    if (options.measureError) {
        encoded.error = MeasureDecodedPicture(*prepared.image, prepared.layout, channels,
                                              lumaOffset, RedFirst(prepared.settings));
    }
    std::vector<CodedChannel> coded;
    for (const ChannelScan& scan : scans)
        coded.push_back(CodeChannel(scan, RestartOf(prepared, coded.empty())));
    return AssembleFile(HeaderOf(prepared, channels, lumaOffset), coded, encoded.file);
}

Status EncodeImage(const SourceImage& image, const EncoderSettings& settings, EncodedImage& encoded,
                   const CodingOptions& options) {
    PreparedImage prepared;
    KVR_RETURN_IF_ERROR(PrepareImage(image, settings, prepared));
    return EncodePrepared(prepared, settings.quality, encoded, options);
}

}  // namespace kvr::encoder
