#include "tools/encode_search.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "encoder/band_quantizer.h"
#include "tools/decoded_picture.h"
#include "tools/tile_sample.h"

namespace kvr::tool {

namespace {

// Bisection steps of a PSNR search after the two ends: the quality is then known to within
// 100 / 2^10.
constexpr int kBisections = 10;

// A size search stops at the first file this close under the target, or after so many trials.
constexpr double kSizeTolerance = 0.01;
constexpr int kMostSizeTrials = 16;
// The coded file's size over the estimate of its first quantization, at first guess.
constexpr double kFirstRatio = 0.74;
// A sample of every sixth tile of the picture tells that ratio better, once it is taken down
// by the share its seams and its fewer symbols add: tiles that were not neighbours meet there,
// and the transform finds details in them that the picture does not have; and what the models
// learn and the tables list weighs more in a smaller file. That share falls with the sample's
// file as one over the root of its bytes, from 18% at 3 kB to 3% at 100 kB: over the corpus
// cases it leaves the sample's ratio 2.7% off the picture's, root mean square, against 4.6%
// with any one factor. (Coding the sample with the rare values' count and the restarts' choice
// scaled to its share moves its ratio by less than 0.1%.) Every fourth tile tells it a little
// better but at half as much again of the work, more than the trials it saves.
constexpr std::uint32_t kSampleShare = 6;
constexpr double kSampleExcess = 9.2;  // the share's logarithm times the root of the bytes
// Bisection steps of a prediction from the estimates.
constexpr int kEstimateBisections = 24;
// Then the scale of the price of a bit: the least and the most, and how fast the logarithm of
// the size falls, at first guess, with the scale's.
constexpr double kLeastPriceScale = 0.05;
constexpr double kMostPriceScale = 4;
constexpr double kFirstPriceSlope = 0.3;
// Trials of the price at one quality at most.
constexpr int kMostPriceTrials = 4;
// Scales closer than this, in their logarithm, are one size jump apart: at the first slope
// about 0.3% of the size, where the sizes accepted span 1%.
constexpr double kNarrowestPriceBracket = 0.01;
// A trial this near the aim, in the logarithm of its size, leaves the rest to the price, whose
// sizes follow it smoothly; farther, moving the price instead of the quality costs too much in
// error (on one photo at 0.25 bits a pixel, a tenth of a dB for 5% of the size).
constexpr double kPriceReach = 0.05;
// Quality bracket ends closer than this are one size jump apart.
constexpr double kNarrowestBracket = 5e-4;
// How often a PSNR search goes on with the levels of the quality it found.
constexpr int kMostLevelChanges = 1;
// A new trial stays this share of the bracket away from its ends, so that it always narrows.
constexpr double kBracketMargin = 0.02;

std::string Formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The size search's variable: the logarithm of the base step (plus one, to reach the finest
// quality), on which the logarithm of the size falls nearly in a straight line.
double VariableOfQuality(double quality) {
    return std::log(encoder::BaseStepOfQuality(quality) + 1);
}
double QualityOfVariable(double t) {
    return std::clamp(encoder::QualityOfBaseStep(std::exp(t) - 1), encoder::kLowestQuality,
                      encoder::kHighestQuality);
}

double AimOf(const QualityTarget& target) {
    return target.value * (1 - kSizeTolerance / 2);
}

// The coded size at `t` estimated before the choices.
double EstimatedBytes(const encoder::PreparedImage& prepared, double t) {
    return std::max(encoder::EstimatedDetailBits(prepared, QualityOfVariable(t)) / 8, 1.0);
}

// The variable from `finest` to `coarsest` where the estimate times `ratioAt` of it meets `aim`,
// by bisection: the estimates cost little, and they jump where a band's step changes.
template <typename RatioAt>
double VariableMeeting(const encoder::PreparedImage& prepared, double aim, double finest,
                       double coarsest, const RatioAt& ratioAt) {
    for (int step = 0; step < kEstimateBisections; ++step) {
        const double t = (finest + coarsest) / 2;
        (EstimatedBytes(prepared, t) * ratioAt(t) > aim ? finest : coarsest) = t;
    }
    return (finest + coarsest) / 2;
}

// The quality where a picture's estimate, at the first guess of its ratio, meets `aim`.
double ExpectedQuality(const encoder::PreparedImage& prepared, double aim) {
    return QualityOfVariable(VariableMeeting(
        prepared, aim, VariableOfQuality(encoder::kHighestQuality),
        VariableOfQuality(encoder::kLowestQuality), [](double) { return kFirstRatio; }));
}

// A size search's picture prepared at the levels of the quality its estimates expect, unless the
// settings force them: where they are not the settings' quality's, prepared again from the planes
// the first preparation converted. `expected` is the quality the estimates of the picture as
// prepared expect, where its sample is coded.
Status PrepareForSize(const encoder::SourceImage& image, const encoder::EncoderSettings& settings,
                      double aim, encoder::PreparedImage& prepared, double& expected) {
    std::vector<encoder::SamplePlane> colours;
    KVR_RETURN_IF_ERROR(
        encoder::PrepareImage(image, settings, prepared, settings.levels ? nullptr : &colours));
    // Its estimates and its trials ask for the steps of many qualities.
    encoder::PrepareStepLadders(prepared);
    expected = ExpectedQuality(prepared, aim);
    if (settings.levels) return Status::Ok();
    const int wanted = encoder::LevelsOfQuality(image.width, image.height, expected);
    if (wanted == prepared.layout.levels) return Status::Ok();
    encoder::EncoderSettings chosen = settings;
    chosen.levels = wanted;
    KVR_RETURN_IF_ERROR(encoder::PrepareImage(image, chosen, prepared, &colours));
    encoder::PrepareStepLadders(prepared);
    expected = ExpectedQuality(prepared, aim);
    return Status::Ok();
}

// The ratio of the file to the estimate of a sample of the picture's tiles
// coded at `quality`, with the levels of `prepared`; 0 where the picture is too narrow to sample
// or the sample cannot be coded, and the first guess stands.
double SampleRatio(const encoder::PreparedImage& prepared, double quality) {
    encoder::SourceImage sample;
    if (!SampleOfTiles(*prepared.image, std::uint32_t{1} << prepared.layout.levels, kSampleShare,
                       sample))
        return 0;
    encoder::EncoderSettings settings = prepared.settings;
    settings.levels = prepared.layout.levels;
    encoder::PreparedImage part;
    encoder::EncodedImage coded;
    if (!encoder::PrepareImage(sample, settings, part).ok() ||
        !encoder::EncodePrepared(part, quality, coded, {false}).ok())
        return 0;
    const double estimate = std::max(encoder::EstimatedDetailBits(part, quality) / 8, 1.0);
    const double bytes = static_cast<double>(coded.file.size());
    return bytes / estimate / std::exp(kSampleExcess / std::sqrt(bytes));
}

// One trial of a size search: the variable and the logarithm of its size over the aim.
struct Point {
    double t;
    double excess;
};

// The qualities a size search has tried at the price of a bit that comes with them, and the
// logarithm of each file's size over the estimate of its first quantization: in a straight line
// between the ends of the bracket, or that of the last trial while all fell on one side (taken
// on through the last two, the ratio's jumps where a band's step changes sent the next trial
// far off).
struct QualityBracket {
    // The finest variable known to give a file over the target and the coarsest known to give
    // one within it: the extremes until tried.
    Point over, fit;
    bool overTried = false, fitTried = false;
    double overRatio = 0, fitRatio = 0;
    bool sameSide = false;  // the last two trials fell on one side
    bool lastMet = false;
    int trials = 0;
    double lastRatio = std::log(kFirstRatio);

    bool Closed() const { return overTried && fitTried; }

    void Add(Point point, bool met, double ratio) {
        sameSide = trials > 0 && met == lastMet;
        lastRatio = std::log(ratio), lastMet = met;
        (met ? fit : over) = point;
        (met ? fitTried : overTried) = true;
        (met ? fitRatio : overRatio) = lastRatio;
        ++trials;
    }

    // Where the logarithm of the size meets the aim in a straight line between the ends.
    double FalsePosition() const {
        const double fraction = over.excess / (over.excess - fit.excess);
        return over.t + std::clamp(fraction, kBracketMargin, 1 - kBracketMargin) * (fit.t - over.t);
    }

    double RatioAt(double t) const {
        if (Closed()) {
            const double share = (t - over.t) / (fit.t - over.t);
            return std::exp(overRatio + share * (fitRatio - overRatio));
        }
        return std::exp(lastRatio);
    }
};

class Search {
  public:
    // `firstRatio`, where not 0, is that of a sample of the picture's tiles.
    Search(const encoder::PreparedImage& prepared, const QualityTarget& target,
           const TrialReport& report, double firstRatio = 0)
        : prepared_(prepared), target_(target), report_(report), firstRatio_(firstRatio) {}

    // A size search leaves the kept file's error unmeasured.
    Status Run(SearchResult& result) {
        KVR_RETURN_IF_ERROR(target_.kind == QualityTarget::Kind::Size ? SearchSize()
                                                                      : SearchPsnr());
        result = std::move(best_);
        return Status::Ok();
    }

  private:
    // The largest file within the target is kept. Each quality tried is where the estimate of
    // its first quantization, scaled as the files tried so far were, meets the aim; once a file
    // is near it, the price of a bit at that quality moves the file into the target, a few
    // trials at most: where the size jumps across the price, another quality follows.
    Status SearchSize() {
        const double finest = VariableOfQuality(encoder::kHighestQuality);
        const double coarsest = VariableOfQuality(encoder::kLowestQuality);
        QualityBracket bracket{{finest, 0}, {coarsest, 0}};
        if (firstRatio_ > 0) bracket.lastRatio = std::log(firstRatio_);
        double t = Predict(bracket, finest, coarsest);
        while (trials_ < kMostSizeTrials) {
            bool met = false;
            KVR_RETURN_IF_ERROR(TrySize(QualityOfVariable(t), 1, met));
            const Point point{t, std::log(static_cast<double>(lastBytes_) / Aim())};
            if (met && (Filled() || t <= finest)) return Status::Ok();
            if (!met && t >= coarsest) return Unreachable();
            // A file too large for its version's offsets is over the target, its ratio unknown.
            bracket.Add(point, met,
                        lastBytes_ == SIZE_MAX
                            ? std::exp(bracket.lastRatio)
                            : static_cast<double>(lastBytes_) / EstimatedBytes(prepared_, t));
            const double width = bracket.fit.t - bracket.over.t;
            bool done = false;
            if (std::fabs(point.excess) < kPriceReach || width < kNarrowestBracket)
                KVR_RETURN_IF_ERROR(SearchPrice(QualityOfVariable(t), point, met, done));
            if (done) return Status::Ok();
            if (width < kNarrowestBracket) {
                // No quality between the ends: the price at the other one.
                const Point other = met ? bracket.over : bracket.fit;
                if (bracket.Closed())
                    KVR_RETURN_IF_ERROR(SearchPrice(QualityOfVariable(other.t), other, !met, done));
                break;
            }
            // Where one end is the extreme, the prediction may go right up to the other.
            const double margin = bracket.Closed() ? kBracketMargin * width : kNarrowestBracket / 2;
            // Between ends that are both near, the sizes themselves tell more.
            const double next =
                bracket.Closed() && std::fabs(bracket.fit.excess) < kPriceReach &&
                        std::fabs(bracket.over.excess) < kPriceReach
                    ? bracket.FalsePosition()
                    : Predict(bracket, bracket.over.t + margin, bracket.fit.t - margin);
            // Two trials in a row on one side of a bracket: the estimate misleads there.
            t = bracket.Closed() && bracket.sameSide ? (bracket.fit.t + bracket.over.t) / 2 : next;
        }
        if (best_.quality > 0) return Status::Ok();
        bool met = false;
        if (!lowestTried_) KVR_RETURN_IF_ERROR(TrySize(encoder::kLowestQuality, 1, met));
        return met ? Status::Ok() : Unreachable();
    }

    // The price of a bit scaled at `quality` from a trial there with the scale 1. `done` tells
    // that a file within the tolerance was found.
    Status SearchPrice(double quality, Point known, bool knownMet, bool& done) {
        int trialsLeft = std::min(kMostPriceTrials, kMostSizeTrials - trials_);
        known.t = 0;
        return Bracket(known.excess / kFirstPriceSlope, std::log(kLeastPriceScale),
                       std::log(kMostPriceScale), kFirstPriceSlope, known, knownMet, trialsLeft,
                       done,
                       [&](double u, bool& met) { return TrySize(quality, std::exp(u), met); });
    }

    bool Filled() const {
        return static_cast<double>(lastBytes_) >= (1 - kSizeTolerance) * target_.value;
    }

    double Predict(const QualityBracket& bracket, double finest, double coarsest) const {
        return VariableMeeting(prepared_, Aim(), finest, coarsest,
                               [&](double t) { return bracket.RatioAt(t); });
    }

    // Regula falsi (Illinois) on the logarithm of the size over a variable from `finest` (the
    // largest files) to `coarsest`, from `start`, aimed at the middle of the sizes accepted,
    // after a trial `known` that met the target or not. `done` tells that a file within the
    // tolerance, or the largest there is, was found.
    template <typename Trial>
    Status Bracket(double start, double finest, double coarsest, double firstSlope, Point known,
                   bool knownMet, int& trialsLeft, bool& done, const Trial& trial) {
        const double aim = std::log(Aim());
        // The bracket, a file that fits and one that does not, and the trial before.
        std::optional<Point> within, over, last = known;
        (knownMet ? within : over) = known;
        bool lastMet = knownMet;
        double t = start;
        while (trialsLeft > 0) {
            --trialsLeft;
            bool met = false;
            KVR_RETURN_IF_ERROR(trial(t, met));
            const Point point{
                t, std::log(static_cast<double>(std::max<std::size_t>(lastBytes_, 1))) - aim};
            std::optional<Point>& side = met ? within : over;
            std::optional<Point>& other = met ? over : within;
            // An end kept while the other moves twice in a row has its weight halved.
            if (last && met == lastMet && other) other->excess /= 2;
            double slope = firstSlope;  // of the excess against t, from the last two trials
            if (last && std::fabs(point.t - last->t) > 1e-9) {
                slope =
                    std::max(0.1 * firstSlope, (last->excess - point.excess) / (point.t - last->t));
            }
            side = point;
            last = point;
            lastMet = met;
            done = met && (Filled() || t <= finest);
            if (done || (!met && t >= coarsest)) return Status::Ok();
            if (within && over) {
                const double width = within->t - over->t;
                if (width < kNarrowestPriceBracket) return Status::Ok();
                const double fraction = over->excess / (over->excess - within->excess);
                t = over->t + std::clamp(fraction, kBracketMargin, 1 - kBracketMargin) * width;
            } else {
                t = std::clamp(point.t + point.excess / slope, finest, coarsest);
            }
        }
        return Status::Ok();
    }

    Status SearchPsnr() {
        // The end that meets every reachable target, then the end that may meet it at once.
        bool met = false;
        KVR_RETURN_IF_ERROR(TryPsnr(encoder::kHighestQuality, met));
        if (!met) return Unreachable();
        KVR_RETURN_IF_ERROR(TryPsnr(encoder::kLowestQuality, met));
        double low = encoder::kLowestQuality, high = encoder::kHighestQuality;
        for (int step = 0; step < kBisections && !met; ++step) {
            const double quality = (low + high) / 2;
            bool trialMet = false;
            KVR_RETURN_IF_ERROR(TryPsnr(quality, trialMet));
            (trialMet ? high : low) = quality;
        }
        return Status::Ok();
    }

    double Aim() const { return AimOf(target_); }

    // Encodes at `quality` without measuring; keeps the file if it is the largest within the
    // target so far.
    Status TrySize(double quality, double priceScale, bool& met) {
        SearchResult trial;
        trial.quality = quality;
        lowestTried_ = lowestTried_ || (quality <= encoder::kLowestQuality && priceScale == 1);
        ++trials_;
        const Status encoded = encoder::EncodePrepared(prepared_, quality, trial.encoded,
                                                       {false, priceScale, &start_});
        // Once the first trial has succeeded, the one failure left that depends on the quality
        // is a file too large for its version's offsets: a size the target does not allow.
        if (!encoded.ok()) {
            if (!triedOnce_) return encoded;
            met = false;
            lastBytes_ = SIZE_MAX;
            return Status::Ok();
        }
        triedOnce_ = true;
        const std::size_t bytes = trial.encoded.file.size();
        met = static_cast<double>(bytes) <= target_.value;
        if (report_) report_(quality, bytes, NAN);

        lastBytes_ = bytes;
        if (met && bytes >= best_.encoded.file.size()) best_ = std::move(trial);
        return Status::Ok();
    }

    // Encodes and decodes at `quality`; keeps the file if it reaches the target.
    Status TryPsnr(double quality, bool& met) {
        SearchResult trial;
        trial.quality = quality;
        KVR_RETURN_IF_ERROR(encoder::EncodePrepared(prepared_, quality, trial.encoded));
        encoder::SourceImage decoded;
        KVR_RETURN_IF_ERROR(DecodeToPicture(trial.encoded.file, decoded));
        const double psnr = PsnrBetween(*prepared_.image, decoded);
        met = psnr >= target_.value;
        if (report_) report_(quality, trial.encoded.file.size(), psnr);
        lastPsnr_ = psnr;
        if (met) best_ = std::move(trial);
        return Status::Ok();
    }

    Status Unreachable() const {
        if (target_.kind == QualityTarget::Kind::Size) {
            return Status::Error("even the lowest quality takes " + std::to_string(lastBytes_) +
                                 " bytes, more than " + Formatted("%.0f", target_.value));
        }
        return Status::Error("even the highest quality reaches only " +
                             Formatted("%.2f", lastPsnr_) + " dB, less than " +
                             Formatted("%.2f", target_.value));
    }

    const encoder::PreparedImage& prepared_;
    const QualityTarget& target_;
    const TrialReport& report_;
    const double firstRatio_;
    SearchResult best_;
    // Every trial takes up the last one's quantization at its quality and the bit costs the
    // first one settled.
    encoder::QualityStart start_;
    bool lowestTried_ = false;
    bool triedOnce_ = false;
    int trials_ = 0;
    std::size_t lastBytes_ = 0;
    double lastPsnr_ = 0;
};

// The trials of a size search leave the error out: the kept file is decoded to measure it.
Status MeasureKept(const encoder::SourceImage& image, SearchResult& result) {
    if (result.encoded.error.samples > 0) return Status::Ok();
    encoder::SourceImage decoded;
    KVR_RETURN_IF_ERROR(DecodeToPicture(result.encoded.file, decoded));
    result.encoded.error = ErrorBetween(image, decoded);
    return Status::Ok();
}

// The levels follow the quality: where the quality a PSNR search found asks for others, the
// picture is prepared with those and searched again, and the smaller file kept (for some
// pictures the levels of the first search serve better).
Status SearchWithLevelsFound(const encoder::PreparedImage& prepared, const QualityTarget& target,
                             SearchResult& result, const TrialReport& report) {
    const encoder::SourceImage& image = *prepared.image;
    encoder::EncoderSettings settings = prepared.settings;
    int levels = prepared.layout.levels;
    for (int round = 0; round < kMostLevelChanges; ++round) {
        const int wanted = encoder::LevelsOfQuality(image.width, image.height, result.quality);
        if (wanted == levels) break;
        levels = wanted;
        settings.levels = wanted;
        encoder::PreparedImage other;
        KVR_RETURN_IF_ERROR(encoder::PrepareImage(image, settings, other));
        SearchResult again;
        if (!Search(other, target, report).Run(again).ok()) break;
        if (again.encoded.file.size() < result.encoded.file.size()) result = std::move(again);
    }
    return Status::Ok();
}

}  // namespace

Status SearchQuality(const encoder::SourceImage& image, const encoder::EncoderSettings& settings,
                     const QualityTarget& target, SearchResult& result, const TrialReport& report,
                     bool measureKept) {
    encoder::PreparedImage prepared;
    double ratio = 0;
    if (target.kind == QualityTarget::Kind::Size) {
        double expected = 0;
        KVR_RETURN_IF_ERROR(PrepareForSize(image, settings, AimOf(target), prepared, expected));
        ratio = SampleRatio(prepared, expected);
    } else {
        KVR_RETURN_IF_ERROR(encoder::PrepareImage(image, settings, prepared));
    }
    KVR_RETURN_IF_ERROR(Search(prepared, target, report, ratio).Run(result));
    // A size search chooses its levels before its first trial.
    if (target.kind == QualityTarget::Kind::Psnr && !settings.levels)
        KVR_RETURN_IF_ERROR(SearchWithLevelsFound(prepared, target, result, report));
    return measureKept ? MeasureKept(image, result) : Status::Ok();
}

}  // namespace kvr::tool
