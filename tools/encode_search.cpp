#include "tools/encode_search.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "encoder/band_quantizer.h"
#include "tools/decoded_picture.h"

namespace kvr::tool {

namespace {

// Bisection steps of a PSNR search after the two ends: the quality is then known to within
// 100 / 2^10.
constexpr int kBisections = 10;

// A size search stops at the first file this close under the target, or after so many trials.
constexpr double kSizeTolerance = 0.01;
constexpr int kMostSizeTrials = 10;
// The quality a size search starts from, and how fast the logarithm of the size falls, at
// first guess, with the search variable below.
constexpr double kFirstQuality = 75;
constexpr double kFirstSlope = 1.3;
// Then the scale of the price of a bit: the least, and how fast the logarithm of the size falls,
// at first guess, with the scale's.
constexpr double kLeastPriceScale = 0.05;
constexpr double kFirstPriceSlope = 0.9;
// Bracket ends closer than this are one size jump apart; the quality's search takes at most
// so many trials before the price's takes over.
constexpr double kNarrowestBracket = 2e-3;
constexpr int kMostQualityTrials = 6;
// How often a search goes on with the levels of the quality it found.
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

class Search {
  public:
    Search(const encoder::PreparedImage& prepared, const QualityTarget& target,
           const TrialReport& report, double firstQuality)
        : prepared_(prepared), target_(target), report_(report), firstQuality_(firstQuality) {}

    // A size search leaves the kept file's error unmeasured.
    Status Run(SearchResult& result) {
        KVR_RETURN_IF_ERROR(target_.kind == QualityTarget::Kind::Size ? SearchSize()
                                                                      : SearchPsnr());
        result = std::move(best_);
        return Status::Ok();
    }

  private:
    // One trial of a size search: the variable and the logarithm of its size over the target.
    struct Point {
        double t;
        double excess;
    };

    // The largest file within the target is kept. The quality is searched first; where the
    // size jumps between two qualities too close to tell apart (a band's step changes), the
    // price of a bit at the quality that fits is lowered until the file fills the target.
    Status SearchSize() {
        int trialsLeft = kMostQualityTrials;
        bool done = false;
        KVR_RETURN_IF_ERROR(
            Bracket(VariableOfQuality(firstQuality_), VariableOfQuality(encoder::kHighestQuality),
                    VariableOfQuality(encoder::kLowestQuality), kFirstSlope, {}, trialsLeft, done,
                    [&](double t, bool& met) { return TrySize(QualityOfVariable(t), 1, met); }));
        trialsLeft += kMostSizeTrials - kMostQualityTrials;
        if (!done && best_.quality > 0) {
            const double quality = best_.quality;
            const Point fits{0, std::log(static_cast<double>(best_.encoded.file.size()) / Aim())};
            KVR_RETURN_IF_ERROR(
                Bracket(fits.excess / kFirstPriceSlope, std::log(kLeastPriceScale), 0,
                        kFirstPriceSlope, fits, trialsLeft, done,
                        [&](double u, bool& met) { return TrySize(quality, std::exp(u), met); }));
        }
        if (best_.quality > 0) return Status::Ok();
        bool met = false;
        if (!lowestTried_) KVR_RETURN_IF_ERROR(TrySize(encoder::kLowestQuality, 1, met));
        return met ? Status::Ok() : Unreachable();
    }

    // Regula falsi (Illinois) on the logarithm of the size over a variable from `finest` (the
    // largest files) to `coarsest`, from `start`, aimed at the middle of the sizes accepted;
    // `fits` is a point already known to fit, if any. `done` tells that a file within the
    // tolerance, or the largest there is, was found.
    template <typename Trial>
    Status Bracket(double start, double finest, double coarsest, double firstSlope,
                   std::optional<Point> fits, int& trialsLeft, bool& done, const Trial& trial) {
        const double aim = std::log(Aim());
        // The bracket, a file that fits and one that does not, and the trial before.
        std::optional<Point> within = fits, over, last = fits;
        bool lastMet = fits.has_value();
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
            done =
                met && (static_cast<double>(lastBytes_) >= (1 - kSizeTolerance) * target_.value ||
                        t <= finest);
            if (done || (!met && t >= coarsest)) return Status::Ok();
            if (within && over) {
                const double width = within->t - over->t;
                if (width < kNarrowestBracket) return Status::Ok();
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

    double Aim() const { return target_.value * (1 - kSizeTolerance / 2); }

    // Encodes at `quality` without measuring; keeps the file if it is the largest within the
    // target so far.
    Status TrySize(double quality, double priceScale, bool& met) {
        SearchResult trial;
        trial.quality = quality;
        lowestTried_ = lowestTried_ || (quality <= encoder::kLowestQuality && priceScale == 1);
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
    const double firstQuality_;
    SearchResult best_;
    // Trials at one quality with different prices of a bit start alike.
    encoder::QualityStart start_;
    bool lowestTried_ = false;
    bool triedOnce_ = false;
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

// The levels follow the quality: where the quality found asks for others, the picture is
// prepared with those and searched again from there, and the better file kept (for some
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
        if (!Search(other, target, report, result.quality).Run(again).ok()) break;
        if (target.kind == QualityTarget::Kind::Size) {
            KVR_RETURN_IF_ERROR(MeasureKept(image, result));
            KVR_RETURN_IF_ERROR(MeasureKept(image, again));
        }
        // Within a size the better file is the nearer picture, whatever its size; of two that
        // reach a PSNR, the smaller.
        const bool better = target.kind == QualityTarget::Kind::Size
                                ? again.encoded.error.Psnr() > result.encoded.error.Psnr()
                                : again.encoded.file.size() < result.encoded.file.size();
        if (better) result = std::move(again);
    }
    return Status::Ok();
}

}  // namespace

Status SearchQuality(const encoder::PreparedImage& prepared, const QualityTarget& target,
                     SearchResult& result, const TrialReport& report, bool measureKept) {
    KVR_RETURN_IF_ERROR(Search(prepared, target, report, kFirstQuality).Run(result));
    if (!prepared.settings.levels)
        KVR_RETURN_IF_ERROR(SearchWithLevelsFound(prepared, target, result, report));
    return measureKept ? MeasureKept(*prepared.image, result) : Status::Ok();
}

}  // namespace kvr::tool
