#include "tools/encode_search.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/decoded_picture.h"

namespace kvr::tool {

namespace {

// Bisection steps after the two ends: the quality is then known to within 100 / 2^10.
constexpr int kBisections = 10;

std::string Formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

class Search {
  public:
    Search(const encoder::PreparedImage& prepared, const QualityTarget& target,
           const TrialReport& report)
        : prepared_(prepared), target_(target), report_(report) {}

    Status Run(SearchResult& result) {
        const bool bySize = target_.kind == QualityTarget::Kind::Size;
        // The end that meets every reachable target, then the end that may meet it at once.
        const double safe = bySize ? encoder::kLowestQuality : encoder::kHighestQuality;
        const double bold = bySize ? encoder::kHighestQuality : encoder::kLowestQuality;
        bool met = false;
        KVR_RETURN_IF_ERROR(Try(safe, met));
        if (!met) return Unreachable();
        KVR_RETURN_IF_ERROR(Try(bold, met));
        double low = encoder::kLowestQuality, high = encoder::kHighestQuality;
        for (int step = 0; step < kBisections && !met; ++step) {
            const double quality = (low + high) / 2;
            bool trialMet = false;
            KVR_RETURN_IF_ERROR(Try(quality, trialMet));
            // By size the quality that fits rises towards the top; by PSNR it falls to the bottom.
            (trialMet == bySize ? low : high) = quality;
        }
        result = std::move(best_);
        return Status::Ok();
    }

  private:
    // Encodes (and for a PSNR decodes) at `quality`; keeps the file if it meets the target.
    Status Try(double quality, bool& met) {
        SearchResult trial;
        trial.quality = quality;
        const Status encoded = encoder::EncodePrepared(prepared_, quality, trial.encoded);
        // Once the first trial has succeeded, the one failure left that depends on the quality
        // is a file too large for its version's offsets: a size the target does not allow.
        if (!encoded.ok()) {
            if (!triedOnce_ || target_.kind != QualityTarget::Kind::Size) return encoded;
            met = false;
            return Status::Ok();
        }
        triedOnce_ = true;
        const std::size_t bytes = trial.encoded.file.size();
        double psnr = NAN;
        if (target_.kind == QualityTarget::Kind::Size) {
            met = static_cast<double>(bytes) <= target_.value;
        } else {
            encoder::SourceImage decoded;
            KVR_RETURN_IF_ERROR(DecodeToPicture(trial.encoded.file, decoded));
            psnr = PsnrBetween(*prepared_.image, decoded);
            met = psnr >= target_.value;
        }
        if (report_) report_(quality, bytes, psnr);
        lastBytes_ = bytes;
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
    SearchResult best_;
    bool triedOnce_ = false;
    std::size_t lastBytes_ = 0;
    double lastPsnr_ = 0;
};

}  // namespace

Status SearchQuality(const encoder::PreparedImage& prepared, const QualityTarget& target,
                     SearchResult& result, const TrialReport& report) {
    return Search(prepared, target, report).Run(result);
}

}  // namespace kvr::tool
