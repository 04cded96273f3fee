// Encoding a colour picture: the whole coding at quality 75, then each stage on its own (colour
// conversion, analysis, quantization, the zerotree scan, the rate-distortion choices, the coded
// channel, the error measured), in megapixels per second. The whole coding is checked first to
// decode back to the picture it came from, so that what is timed is what the encoder does.
//
//   encode_bench [PICTURE] [benchmark options]
// Without a picture, a synthetic 2560 x 1600 one with smooth waves, edges and grain; with one,
// that picture (any that kvr encode reads), coded in colour.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "encoder/band_quantizer.h"
#include "encoder/channel_coder.h"
#include "encoder/colour_forward.h"
#include "encoder/forward_transform.h"
#include "encoder/image_encoder.h"
#include "encoder/rate_distortion.h"
#include "encoder/zerotree_scan.h"
#include "tools/decoded_picture.h"
#include "tools/image_input.h"

namespace kvr {
namespace {

// This size applies only when no picture is named: 2560 x 1600 is 4.096 megapixels. The rates use
// the size of the picture actually held, which Prepare works out.
constexpr std::uint32_t kWidth = 2560;
constexpr std::uint32_t kHeight = 1600;
// The one quality behind the base step, Lambda and both whole encodings, so that the stages timed
// alone work at the same setting as the full coding.
constexpr double kQuality = 75;

// Filled once by Prepare before a benchmark runs. The benchmarks take it as const, and a stage
// that works in place gets a copy, so the order or choice of benchmarks does not change what each
// one is given.
struct Fixture {
    encoder::SourceImage picture;
    encoder::PreparedImage prepared;
    encoder::QuantizedChannel luma;  // the luminance's values, as the choices leave them
    encoder::QuantizerSettings lumaSettings;
    double megapixels = 0;
};

// The static is made on the first call, so Main fills the very object that the benchmarks read
// later.
Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// Call this after the timing loop, when the iteration count is complete. kIsRate divides the total
// by the measured time: 10 iterations over 4.096 megapixels in 2 seconds give 20.48 MP/s. The
// pixels are those of the picture, even for a stage that handles a single channel.
void ReportMegapixels(benchmark::State& state) {
    state.counters["MP/s"] =
        benchmark::Counter(TheFixture().megapixels * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// Waves of colour, a few hard edges and some grain: every stage has real work to do.
encoder::SourceImage SyntheticPicture(std::uint32_t width, std::uint32_t height) {
    // The fixed seed gives the same grain on each run of one build, so that timings can be
    // compared. The standard leaves the distribution's algorithm open, so another standard library
    // may give other grain.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grain(-5, 5);
    encoder::SourceImage picture{width, height, 3, {}};
    picture.pixels.resize(std::size_t{width} * height * 3);
    std::uint8_t* out = picture.pixels.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double u = x / 160.0, v = y / 120.0;
            for (int c = 0; c < 3; ++c) {
                // Integer division makes tiles of 300 x 200 pixels, and c shifts the pattern so
                // that exactly one component of each tile is raised. At x = 650, y = 250 the sum
                // is 2 + 1 = 3, so component 0 gets the 50 and the other two get nothing.
                const double edge = (x / 300 + y / 200 + c) % 3 == 0 ? 50 : 0;
                // The terms stay between 110 - 70 - 5 = 35 and 110 + 70 + 50 + 5 = 235, so the
                // clamp flattens nothing. Larger amplitudes would have to keep within 0 to 255 for
                // that to hold.
                const double value =
                    110 + 70 * std::sin(u + 2 * c) * std::cos(v - c) + edge + grain(random);
                *out++ = static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
            }
        }
    }
    return picture;
}

// The quality's price of a bit, as the encoder sets it.
double Lambda() {
    // The price grows with the square of the step, as squared error does: a step of 10 would give
    // 12, and a step of 20 would give 48.
    return 0.12 * std::pow(encoder::BaseStepOfQuality(kQuality), 2);
}

// Starts from the prepared image, so what PrepareImage did in Prepare is not in this time. The
// result is made anew in each iteration, so its allocations are.
void BM_WholeEncoding(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        encoder::EncodedImage encoded;
        if (!encoder::EncodePrepared(fixture.prepared, kQuality, encoded, {false}).ok())
            state.SkipWithError("the encoding failed");
        benchmark::DoNotOptimize(encoded.file.data());
    }
    ReportMegapixels(state);
}

// Differs from BM_WholeEncoding only in leaving the last argument at its default and using the
// error, so the gap between the two times is the cost of measuring.
void BM_MeasuredEncoding(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        encoder::EncodedImage encoded;
        if (!encoder::EncodePrepared(fixture.prepared, kQuality, encoded).ok())
            state.SkipWithError("the encoding failed");
        benchmark::DoNotOptimize(encoded.error.squaredSum);
    }
    ReportMegapixels(state);
}

void BM_ColourConversion(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        auto planes = encoder::ForwardColourPlanes(fixture.picture, fixture.prepared.layout, {});
        benchmark::DoNotOptimize(planes.data());
    }
    ReportMegapixels(state);
}

void BM_Analysis(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    const std::vector<encoder::SamplePlane> planes =
        encoder::ForwardColourPlanes(fixture.picture, fixture.prepared.layout, {});
    // Kept outside the loop so that the assignment can reuse its storage.
    encoder::SamplePlane plane;
    for (auto _ : state) {
        // The analysis overwrites the plane, so each iteration needs the untransformed samples
        // again; the pause keeps that copy out of the time.
        state.PauseTiming();
        plane = planes[0];
        state.ResumeTiming();
        encoder::AnalyzeAllLevels(plane, fixture.prepared.layout.levels);
    }
    ReportMegapixels(state);
}

// Takes the magnitudes found during preparation, whereas the call in Prepare does without them.
void BM_Quantization(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        const encoder::QuantizedChannel channel =
            encoder::QuantizeChannel(fixture.prepared.coefficients[0], fixture.prepared.layout,
                                     fixture.lumaSettings, fixture.prepared.magnitudes[0]);
        benchmark::DoNotOptimize(channel.values.data());
    }
    ReportMegapixels(state);
}

void BM_ZerotreeScan(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        const encoder::ChannelScan scan =
            encoder::ScanChannel(fixture.luma, fixture.prepared.layout);
        benchmark::DoNotOptimize(scan.details.data());
    }
    ReportMegapixels(state);
}

void BM_Choices(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    // The costs are worked out once, before the loop, so neither the scan nor the cost derivation
    // is timed here.
    const auto costs =
        encoder::LevelCostsOf(encoder::ScanChannel(fixture.luma, fixture.prepared.layout));
    encoder::DetailScratch scratch;
    // OptimizeDetails changes the channel it is given. This copy protects fixture.luma, which the
    // scan and channel coding benchmarks read; it is made once and carried from one iteration to
    // the next.
    encoder::QuantizedChannel channel = fixture.luma;
    for (auto _ : state) {
        encoder::OptimizeDetails(fixture.prepared.coefficients[0], fixture.prepared.layout,
                                 fixture.lumaSettings.channelWeight, Lambda(), costs, channel,
                                 scratch);
    }
    ReportMegapixels(state);
}

void BM_ChannelCoding(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    // Scanned ahead of the loop so that only the coding of the scan is timed.
    const encoder::ChannelScan scan = encoder::ScanChannel(fixture.luma, fixture.prepared.layout);
    for (auto _ : state) {
        const encoder::CodedChannel coded = encoder::CodeChannel(scan, encoder::RestartAt::kNone);
        benchmark::DoNotOptimize(coded.block.data());
    }
    ReportMegapixels(state);
}

// These lines only register the functions. They run from RunSpecifiedBenchmarks, by which time
// Prepare has filled the fixture.
BENCHMARK(BM_WholeEncoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuredEncoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourConversion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analysis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quantization)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerotreeScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Choices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelCoding)->Unit(benchmark::kMillisecond);

// The picture prepared, and one coding of it decoded again before anything is timed.
Status Prepare(const char* path, Fixture& fixture) {
    if (path != nullptr) {
        tool::ReadSettings settings;
        KVR_RETURN_IF_ERROR(tool::ReadPictureFile(path, fixture.picture, settings));
        if (fixture.picture.channels != 3) return Status::Error("the picture is not in colour");
    } else {
        fixture.picture = SyntheticPicture(kWidth, kHeight);
    }
    // The cast comes first so that the product is formed in double; 70000 x 70000 would not fit in
    // 32 bits.
    fixture.megapixels = static_cast<double>(fixture.picture.width) * fixture.picture.height / 1e6;
    encoder::EncoderSettings settings;
    settings.quality = kQuality;
    KVR_RETURN_IF_ERROR(encoder::PrepareImage(fixture.picture, settings, fixture.prepared));
    fixture.lumaSettings.baseStep = encoder::BaseStepOfQuality(kQuality);
    // Must agree with the weight of 1 passed to OptimizeDetails below, since BM_Choices passes
    // this field instead.
    fixture.lumaSettings.channelWeight = 1;
    fixture.luma = encoder::QuantizeChannel(fixture.prepared.coefficients[0],
                                            fixture.prepared.layout, fixture.lumaSettings);
    encoder::DetailScratch scratch;
    // Each pass takes its costs from the values as they stand, then changes those values. The
    // second pass therefore chooses with costs that reflect the first pass's choices.
    for (int pass = 0; pass < 2; ++pass) {
        encoder::OptimizeDetails(
            fixture.prepared.coefficients[0], fixture.prepared.layout, 1, Lambda(),
            encoder::LevelCostsOf(encoder::ScanChannel(fixture.luma, fixture.prepared.layout)),
            fixture.luma, scratch);
    }
    encoder::EncodedImage encoded;
    KVR_RETURN_IF_ERROR(encoder::EncodePrepared(fixture.prepared, kQuality, encoded));
    encoder::SourceImage decoded;
    KVR_RETURN_IF_ERROR(tool::DecodeToPicture(encoded.file, decoded));
    // Compared without a tolerance, so the decoder has to reproduce the very error the encoder
    // measured. This is why the encoding above leaves the measuring switched on.
    if (tool::PsnrBetween(fixture.picture, decoded) != encoded.error.Psnr())
        return Status::Error("the decoded picture is not the one the encoder measured");
    std::printf("%u x %u pixels, %zu bytes at quality %.0f, PSNR %.2f dB\n", fixture.picture.width,
                fixture.picture.height, encoded.file.size(), kQuality, encoded.error.Psnr());
    return Status::Ok();
}

int Main(int argc, char** argv) {
    // Removes the library's own options from argv, so it has to come before argv[1] is read: after
    // "--benchmark_filter=Scan photo.ppm" only photo.ppm is left, as argv[1].
    benchmark::Initialize(&argc, argv);
    const Status prepared = Prepare(argc > 1 ? argv[1] : nullptr, TheFixture());
    if (!prepared.ok()) {
        std::fprintf(stderr, "encode_bench: %s\n", prepared.message().c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace
}  // namespace kvr

int main(int argc, char** argv) {
    return kvr::Main(argc, argv);
}
