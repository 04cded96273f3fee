// Decoding a colour image: the whole load, then each stage on its own (channel decoding,
// inverse transform, colour conversion), in megapixels per second. The stages are first run end
// to end and checked against the whole load's bitmap, so that what is timed is what the decoder
// does.
//
//   decode_bench [FILE.kvr] [benchmark options]
// Without a file, a synthetic 3840 x 2400 image of five levels, coded at a high rate (every
// position a value); with one, that file (a colour file of version 2.4 or 2.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/synthetic_image.h"
#include "codec/channel_decoding.h"
#include "codec/channel_header.h"
#include "codec/image_geometry.h"
#include "codec/inverse_transform.h"
#include "kvr/kvr.h"
#include "render/colour_conversion.h"
#include "render/packed_bitmap.h"

namespace kvr {
namespace {

// Both sides divide by 2^5 = 32 (120 and 75 times), so the synthetic image needs no padding at
// five levels.
constexpr std::uint16_t kWidth = 3840;
constexpr std::uint16_t kHeight = 2400;
constexpr std::uint16_t kLevels = 5;

// Filled once by PrepareFixture before the benchmarks run. Each stage's result is kept because it
// is the next stage's input: the coefficients feed the inverse transform benchmark, the samples
// the colour conversion.
struct Fixture {
    double megapixels = 0;
    // The number of samples in one plane, which covers the padded image and can exceed width x
    // height.
    std::size_t paddedArea = 0;
    std::vector<std::uint8_t> file;
    std::int32_t pixelBytes = 0;
    std::vector<std::int16_t> coefficients[3];  // the planes after channel decoding
    std::vector<std::int16_t> samples[3];       // and after the inverse transform
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// The counter holds the pixels of all iterations, and kIsRate divides it by the measured time: 10
// iterations of 9.216 megapixels in 2 seconds give 46.08 MP/s.
void ReportMegapixels(benchmark::State& state) {
    state.counters["MP/s"] =
        benchmark::Counter(TheFixture().megapixels * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// A context as the loader prepares it for decoding into `output`.
DecoderContext PreparedContext(const Fixture& fixture, std::uint8_t* output) {
    // All other fields start at zero. The context only points into fixture.file, so that vector
    // must not be reassigned while a context is in use.
    DecoderContext context{};
    context.fileData = fixture.file.data();
    context.fileLength = fixture.file.size();
    context.displayBitsPerPixel = 24;
    context.outputBits = output;
    return context;
}

// The context borrows the vectors' storage. Call this after the planes have been sized or copied,
// since an assignment may move their buffers and leave old pointers behind.
void UsePlanes(DecoderContext& context, std::vector<std::int16_t> (&planes)[3]) {
    context.planeY = planes[0].data();
    context.planeI = planes[1].data();
    context.planeQ = planes[2].data();
}

// Needs the planes set by UsePlanes first, as they receive the decoded coefficients.
bool DecodeAllChannels(DecoderContext& context) {
    return DecodeChannels(context, 1) == KVR_OK;
}

// A whole decode through the library, from the file in memory to its bitmap.
bool DecodeWhole(const Fixture& fixture, kvr_decoder* decoder) {
    return kvr_decoder_set_input(decoder, fixture.file.data(), fixture.file.size()) == KVR_OK &&
           kvr_decoder_decode(decoder) == KVR_OK;
}

// Works in place: each plane goes in as coefficients and comes out as samples. The first failure
// stops the chain and leaves the later planes untransformed.
bool Synthesize(DecoderContext& context) {
    return SynthesizeAllLevels(context, context.planeY, Channel::Y) &&
           SynthesizeAllLevels(context, context.planeI, Channel::I) &&
           SynthesizeAllLevels(context, context.planeQ, Channel::Q);
}

// A file that cannot be opened yields an empty vector and no error of its own.
std::vector<std::uint8_t> ReadWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads the file and runs the stages once, checking them against a whole load.
bool PrepareFixture(const char* path) {
    Fixture& fixture = TheFixture();
    fixture.file =
        path != nullptr ? ReadWhole(path) : SyntheticColourFile(kWidth, kHeight, kLevels, 1);
    // This context serves only to read the header, so it has no output; the sizes it gives are
    // needed before the staged buffer and the planes can be allocated.
    DecoderContext header = PreparedContext(fixture, nullptr);
    if (!ReadChannelHeader(header, Channel::Y) || header.colourType != kColourTypeColour ||
        MinorVersion(header) == '3') {
        return false;
    }
    fixture.megapixels = static_cast<double>(header.width) * header.height / 1e6;
    fixture.paddedArea = static_cast<std::size_t>(header.paddedArea);
    fixture.pixelBytes =
        static_cast<std::int32_t>(PixelArrayBytes(header.width, header.height, 24));

    std::vector<std::uint8_t> staged(static_cast<std::size_t>(fixture.pixelBytes));
    DecoderContext context = PreparedContext(fixture, staged.data());
    for (auto& plane : fixture.coefficients) plane.assign(fixture.paddedArea, 0);
    UsePlanes(context, fixture.coefficients);
    if (!DecodeAllChannels(context)) return false;
    // Synthesize overwrites its planes, so it gets copies and the coefficients stay intact for
    // BM_InverseTransform.
    for (int c = 0; c < 3; ++c) fixture.samples[c] = fixture.coefficients[c];
    UsePlanes(context, fixture.samples);
    if (!Synthesize(context)) return false;
    ConvertYiqImage(context, staged.data());

    kvr_decoder* decoder = nullptr;
    if (kvr_decoder_create(&decoder) != KVR_OK) return false;
    const std::uint8_t* bitmap = nullptr;
    std::size_t size = 0;
    // The library's bitmap starts with an info header, which the staged pixels lack, so the
    // comparison skips it. The size is tested before memcmp, which keeps the comparison within
    // both buffers.
    const bool same = DecodeWhole(fixture, decoder) &&
                      kvr_decoder_get_bitmap(decoder, &bitmap, &size) == KVR_OK &&
                      size == kInfoHeaderBytes + staged.size() &&
                      std::memcmp(bitmap + kInfoHeaderBytes, staged.data(), staged.size()) == 0;
    // The bitmap pointer came from the decoder, so the decoder is kept until the comparison is
    // over.
    kvr_decoder_destroy(decoder);
    return same;
}

// One decoder serves all iterations, so creating it is not timed, while handing it the input is.
void BM_WholeLoad(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    kvr_decoder* decoder = nullptr;
    if (kvr_decoder_create(&decoder) != KVR_OK) state.SkipWithError("no decoder");
    for (auto _ : state) {
        if (!DecodeWhole(fixture, decoder)) state.SkipWithError("the decode failed");
    }
    kvr_decoder_destroy(decoder);
    ReportMegapixels(state);
}

void BM_ChannelDecoding(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    std::vector<std::int16_t> planes[3];
    DecoderContext context = PreparedContext(fixture, nullptr);
    for (auto _ : state) {
        // Clearing the planes and rebuilding the context happen with the clock stopped, so each
        // pass starts from the same zeroed state as in PrepareFixture and only the decoding
        // counts.
        state.PauseTiming();
        for (auto& plane : planes) plane.assign(fixture.coefficients[0].size(), 0);
        context = PreparedContext(fixture, nullptr);
        UsePlanes(context, planes);
        state.ResumeTiming();
        if (!DecodeAllChannels(context)) state.SkipWithError("decoding failed");
    }
    ReportMegapixels(state);
}

void BM_InverseTransform(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    std::vector<std::int16_t> planes[3];
    DecoderContext context = PreparedContext(fixture, nullptr);
    // No channel decoding runs on this context, so the header must be read here to give the
    // transform the image's geometry. An error set before the loop makes the loop run no
    // iterations.
    if (!ReadChannelHeader(context, Channel::Y)) state.SkipWithError("no header");
    for (auto _ : state) {
        state.PauseTiming();
        // The previous pass turned these planes into samples, so fresh coefficients are copied in,
        // untimed, before each pass.
        for (int c = 0; c < 3; ++c) planes[c] = fixture.coefficients[c];
        UsePlanes(context, planes);
        state.ResumeTiming();
        if (!Synthesize(context)) state.SkipWithError("the transform failed");
    }
    ReportMegapixels(state);
}

void BM_ColourConversion(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    std::vector<std::uint8_t> output(static_cast<std::size_t>(fixture.pixelBytes));
    DecoderContext context = PreparedContext(fixture, output.data());
    if (!ReadChannelHeader(context, Channel::Y)) state.SkipWithError("no header");
    // The fixture's samples are used directly and are not refilled between passes, so the loop
    // needs no pause in its timing.
    UsePlanes(context, fixture.samples);
    for (auto _ : state) {
        ConvertYiqImage(context, output.data());
        // Marks the output as used, so that the compiler cannot drop the conversion as work
        // without effect.
        benchmark::DoNotOptimize(output.data());
    }
    ReportMegapixels(state);
}

// Each benchmark runs five times and only the summary figures, such as mean and median, are
// printed.
BENCHMARK(BM_WholeLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChannelDecoding)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_InverseTransform)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ColourConversion)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int Main(int argc, char** argv) {
    // Takes the benchmark options out of argv, so that whatever is left at argv[1] is the file; it
    // must therefore run before argv is read.
    benchmark::Initialize(&argc, argv);
    const char* path = argc > 1 ? argv[1] : nullptr;
    if (!PrepareFixture(path)) {
        std::fprintf(stderr,
                     "decode_bench: not a colour file of version 2.4 or 2.5, or the staged "
                     "decode does not match the whole load\n");
        return 1;
    }
    // Bits per pixel are the file's bits over the unpadded pixels: 9,216,000 bytes for 9.216
    // megapixels would be 8.00.
    std::printf(
        "%s: %.2f megapixels, %zu bytes (%.2f bits per pixel)\n",
        path != nullptr ? path : "synthetic colour image", TheFixture().megapixels,
        TheFixture().file.size(),
        8.0 * static_cast<double>(TheFixture().file.size()) / (TheFixture().megapixels * 1e6));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace
}  // namespace kvr

int main(int argc, char** argv) {
    return kvr::Main(argc, argv);
}
