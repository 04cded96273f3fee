// Encoding a picture into a compressed file: colour conversion, the forward transform,
// quantization, zerotrees and the coded channels, and the file around them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "codec/format.h"
#include "encoder/band_quantizer.h"
#include "encoder/image_layout.h"
#include "encoder/rate_distortion.h"
#include "encoder/reconstruction.h"
#include "encoder/sample_plane.h"
#include "encoder/source_image.h"
#include "support/status.h"

namespace kvr::encoder {

inline constexpr double kLowestQuality = 1;
inline constexpr double kHighestQuality = 100;

// Which channels get a second coded segment, which a decoder can take on a thread of its own.
enum class Restarts {
    // The luminance's, in pictures of kRestartPixels or more: there the luminance's decoding
    // is what a decode on several threads waits for, and the segment's fresh model (some 100
    // bytes) costs next to nothing. In smaller pictures a second thread saves under a
    // millisecond, while those bytes weigh in a small file (half a percent at 0.15 bits a
    // pixel in a million pixels). Every other channel starts its second segment, if any, at its
    // first detail value, where that makes it smaller (RestartAt::kDetailsWhereSmaller).
    LargeLuminance,
    None,   // every channel in one segment
    Every,  // every channel that can have one, for a second thread
};

inline constexpr std::uint64_t kRestartPixels = 2'000'000;

struct EncoderSettings {
    double quality = 75;        // 1 (smallest) to 100 (near-lossless)
    std::optional<int> levels;  // transform levels; by default LevelsOfQuality
    int lumaOmittedLevels = 0;  // finest levels that carry no coefficients, clipped to levels
    int chromaOmittedLevels = 0;
    bool grey = false;                                // a grey file of a colour picture
    std::uint8_t minorVersion = kNewestMinorVersion;  // '3', '4' or '5'
    Restarts restarts = Restarts::LargeLuminance;
    std::uint16_t headerLength = 0;       // 0: the luminance block follows the header
    std::vector<std::uint8_t> extension;  // version 2.5 only
};

struct EncodedImage {
    std::vector<std::uint8_t> file;
    DecodedError error;  // of the picture the decoder makes of the file
};

// A picture converted and transformed once, to be coded at any quality.
struct PreparedImage {
    // Not owned; it must outlive the prepared image while a coding measures its error or a
    // search prepares it again, and may be cleared where none will.
    const SourceImage* image = nullptr;
    EncoderSettings settings;
    ImageLayout layout;
    // Y, or Y, I and Q: the sum of each plane's samples over the picture (not its padding)
    // before the transform, and the plane after it.
    std::vector<std::int64_t> sampleSums;
    std::vector<SamplePlane> coefficients;
    // Each plane's BandMagnitudes, which every quality's steps start from.
    std::vector<std::vector<Magnitudes>> magnitudes;
    // And their BandStepLadders where PrepareStepLadders made them (empty otherwise), on which
    // every quality's steps are then looked up.
    std::vector<std::vector<StepLadder>> ladders;
};

// The levels a picture is coded with at `quality` unless told: as many as the size allows, but
// one fewer when that leaves a coarsest level of fewer than 8 samples on its short side (its
// details' coefficients then grow beyond what the values reach), and fewer at the finest steps:
// each level's rounding in the decoder's synthesis bounds how near the picture can come.
int LevelsOfQuality(std::uint32_t width, std::uint32_t height, double quality);

// With `colours`, the picture's planes before the transform: where they hold those of an earlier
// preparation with the same settings but as many levels or more, and their padded width is this
// one's, they are taken up (and left empty) instead of converting the picture again, since the
// padding only repeats the picture's last column and row; otherwise they receive a copy of the
// planes converted.
Status PrepareImage(const SourceImage& image, const EncoderSettings& settings,
                    PreparedImage& prepared, std::vector<SamplePlane>* colours = nullptr);

// Makes the prepared picture's step ladders: they take about as long as working out the steps of
// a few qualities, and save most of the work of each estimate and coding after them, at any
// quality.
void PrepareStepLadders(PreparedImage& prepared);

// What the codings of one prepared picture start from: each channel's first quantization at the
// quality last coded and the bit costs of its values, and the costs that a coding's last pass of
// choices settled on, with the mean error it gave back. Later codings near that quality, at any
// price of a bit, take those as they are and make their choices once: a third of the work, and
// the choices then move with the quality and the price alone, without the jumps of a settling
// of their own.
struct QualityStart {
    double quality = 0;  // 0 until something is kept
    std::vector<QuantizedChannel> channels;
    std::vector<std::vector<LevelCosts>> costs;  // until costs are settled
    double settledQuality = 0;
    std::vector<std::vector<LevelCosts>> settledCosts;  // empty until settled
    std::vector<double> settledErrors;                  // each plane's mean error at the settling
};

struct CodingOptions {
    // Without it `encoded.error` is left empty, which saves a synthesis of the picture.
    bool measureError = true;
    // Scales the quality's price of a bit: below 1 the same steps spend more bits. The size
    // changes with it a few coefficients at a time, more finely than with the quality.
    double bitPriceScale = 1;
    // Given, it keeps the start of the coding, which later codings of the same prepared picture
    // take up instead of starting afresh.
    QualityStart* start = nullptr;
};

// About the bits of the detail values of a coding at `quality`, before the choices, from the
// bands' magnitudes alone: what a search for a size can weigh many qualities by.
double EstimatedDetailBits(const PreparedImage& prepared, double quality);

// Codes the prepared picture at `quality` in place of the settings' quality.
Status EncodePrepared(const PreparedImage& prepared, double quality, EncodedImage& encoded,
                      const CodingOptions& options = {});

Status EncodeImage(const SourceImage& image, const EncoderSettings& settings, EncodedImage& encoded,
                   const CodingOptions& options = {});

}  // namespace kvr::encoder
