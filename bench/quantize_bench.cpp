// Quantizing a 3840 x 2400 picture to 256 colours through kvr::QuantizeToBuffer, with the fixed
// palette and with a palette chosen by median cut, each without and with Floyd-Steinberg
// dithering, in megapixels per second. The picture is a smooth synthetic one, or the PPM named on
// the command line (bench/quantize_compare.sh hands it a photo). Every case is first run twice
// and checked (a palette of the expected size, every index inside it, the same output both
// times) and its PSNR against the picture printed, so that what is timed is a sound result.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bench/bgr_picture.h"
#include "codec/decoder_context.h"
#include "platform/memory_blocks.h"
#include "render/median_cut.h"
#include "render/palette_quantizer.h"
#include "render/palette_tables.h"

namespace kvr {
namespace {

// Used only when no PPM is named; 3840 x 2400 is 9.216 megapixels.
constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2400;
// Both the number of colours asked for and the upper limit that Sound accepts. At 256 every
// palette position still fits in a one-byte index.
constexpr int kColours = 256;

// The method and dithering texts are only printed; givenPalette and dither decide what runs, so a
// new case has to keep the two pairs in step. A nonzero givenPalette makes the palette an input,
// zero makes it an output.
struct QuantizerCase {
    const char* name;
    const char* method;
    const char* dithering;
    int givenPalette;
    DitherMode dither;
};

// RegisterCases hands out pointers to these elements, so the array has to outlive the benchmark
// runs.
constexpr QuantizerCase kCases[] = {
    {"BM_FixedPalette", "fixed palette", "none", 1, DitherMode::None},
    {"BM_FixedPaletteDithered", "fixed palette", "Floyd-Steinberg", 1, DitherMode::FloydSteinberg},
    {"BM_MedianCut", "median cut", "none", 0, DitherMode::None},
    {"BM_MedianCutDithered", "median cut", "Floyd-Steinberg", 0, DitherMode::FloydSteinberg},
};

struct Fixture {
    std::string source;
    BgrPicture picture;
    DecoderContext context{};  // the quantizer reads only the width and the height
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

double Megapixels(const BgrPicture& picture) {
    return static_cast<double>(picture.width) * picture.height / 1e6;
}

// One call's output: the palette size it returned, the indices and the palette they point into.
struct Quantized {
    // Zero stands for a failed call.
    std::int16_t size = 0;
    std::vector<std::uint8_t> indices;
    PaletteTriples palette{};
};

Quantized OutputFor(const Fixture& fixture, const QuantizerCase& c) {
    Quantized out;
    // One index per pixel, a third of the number of component bytes.
    out.indices.assign(fixture.picture.triples.size() / 3, 0);
    // A fixed palette has to be in place before the call; for median cut the quantizer writes its
    // own over the zeros.
    if (c.givenPalette != 0) out.palette = fixedPalette;
    return out;
}

void Quantize(const Fixture& fixture, const QuantizerCase& c, Quantized& out) {
    out.size = QuantizeToBuffer(fixture.context, fixture.picture.triples.data(), out.indices.data(),
                                c.dither, c.givenPalette, out.palette.data(), kColours);
}

bool Sound(const Quantized& out, const QuantizerCase& c) {
    if (out.size <= 0 || out.size > kColours) return false;
    // The fixed palette must come back whole, while median cut may settle for fewer colours.
    if (c.givenPalette != 0 && out.size != kColours) return false;
    // Indices count from zero, so with 200 colours an index of 199 passes and 200 fails.
    return std::all_of(out.indices.begin(), out.indices.end(),
                       [&](std::uint8_t index) { return index < out.size; });
}

// Over all three components, against the full scale of 255.
double Psnr(const BgrPicture& picture, const Quantized& out) {
    // Needs 64 bits: at the default size the worst case is 27,648,000 components times 65,025,
    // about 1.8 million million. The indices are used unchecked, so call this only on output that
    // Sound has accepted.
    std::uint64_t squared = 0;
    const std::uint8_t* triple = picture.triples.data();
    for (const std::uint8_t index : out.indices) {
        for (int k = 0; k < 3; ++k, ++triple) {
            const int difference = *triple - out.palette[3 * index + k];
            squared += static_cast<std::uint64_t>(difference * difference);
        }
    }
    // Equal pictures would otherwise divide by zero below.
    if (squared == 0) return std::numeric_limits<double>::infinity();
    const double meanSquared =
        static_cast<double>(squared) / static_cast<double>(picture.triples.size());
    // A mean squared error of 65.025 gives a ratio of 1000, hence 30 dB.
    return 10 * std::log10(255.0 * 255.0 / meanSquared);
}

bool ProveCase(const Fixture& fixture, const QuantizerCase& c) {
    // Two separate outputs with the same starting contents, so that a difference can only come
    // from the calls themselves, such as state the first one left behind.
    Quantized first = OutputFor(fixture, c);
    Quantized second = OutputFor(fixture, c);
    Quantize(fixture, c, first);
    Quantize(fixture, c, second);
    // Sound comes first, because Psnr below looks up the palette with these indices.
    if (!Sound(first, c) || first.indices != second.indices || first.palette != second.palette) {
        std::fprintf(stderr, "quantize_bench: %s gives no sound, repeatable result\n", c.name);
        return false;
    }
    std::printf("%-24s %-14s %-16s %3d colours  PSNR %6.2f dB\n", c.name, c.method, c.dithering,
                first.size, Psnr(fixture.picture, first));
    return true;
}

// Measures a two-level table: the block of row pointers plus the block of each row. With a pointer
// block of 16 bytes and two rows of 1000, the result is 2016.
template <typename T>
std::size_t BlockBytes(T* const* arrays, int count) {
    std::size_t bytes = BlockSize(arrays);
    for (int i = 0; i < count; ++i) bytes += BlockSize(arrays[i]);
    return bytes;
}

// The blocks a dithering call holds while it maps, as the quantizer itself allocates them.
bool PrintWorkingSet(const Fixture& fixture) {
    PaletteQuantizer quantizer{};
    // Set up for Floyd-Steinberg so that the error rows, error curve and clamp table are there to
    // be measured.
    if (!InitQuantizer(fixture.context, quantizer, DitherMode::FloydSteinberg, fixedPalette.data(),
                       true, kColours)) {
        std::fprintf(stderr, "quantize_bench: the quantizer cannot be set up\n");
        return false;
    }
    // All the sizes are read before ReleaseQuantizer, since they are asked of the live blocks.
    const std::size_t cells = BlockBytes(quantizer.cellTable, kBlueCells);
    const std::size_t map = BlockBytes(quantizer.colorMap, quantizer.componentCount);
    const std::size_t errors = BlockSize(quantizer.errorRow) + BlockSize(quantizer.fromAbove);
    const std::size_t tables = BlockSize(quantizer.errorCurve) + BlockSize(quantizer.clampTable) +
                               BlockSize(quantizer.ditherLookups);
    ReleaseQuantizer(quantizer);
    std::printf(
        "working set of one dithering call, %u wide: cell table %zu B, colour map %zu B, error "
        "rows "
        "%zu B, error curve, clamp table and the lookups drawn from them %zu B; %zu B in all, and "
        "%zu B of boxes while median "
        "cut chooses\n",
        fixture.picture.width, cells, map, errors, tables, cells + map + errors + tables,
        kColours * sizeof(ColorBox));
    return true;
}

void BM_Quantize(benchmark::State& state, const QuantizerCase* c) {
    const Fixture& fixture = TheFixture();
    // Allocated once, outside the loop, so the time covers the quantizer and not the making of its
    // output buffers. Each iteration overwrites the same output.
    Quantized out = OutputFor(fixture, *c);
    for (auto _ : state) {
        Quantize(fixture, *c, out);
        if (out.size == 0) state.SkipWithError("the quantizer failed");
        // Together these two calls make the compiler treat the written indices as used, so it
        // cannot drop the stores.
        benchmark::DoNotOptimize(out.indices.data());
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(Megapixels(fixture.picture) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void RegisterCases() {
    for (const QuantizerCase& c : kCases) {
        // The loop variable is a reference, so &c is the address of the element in kCases and
        // stays valid after this function returns. Each case is repeated five times, and only the
        // aggregates, such as mean and median, are reported.
        benchmark::RegisterBenchmark(c.name, BM_Quantize, &c)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
}

Status LoadPicture(int argc, char** argv, Fixture& fixture) {
    // Main has already turned away other argument counts and leftover options, so a single
    // argument is the picture's path.
    if (argc == 2) {
        fixture.source = argv[1];
        KVR_RETURN_IF_ERROR(ReadPpmPicture(argv[1], fixture.picture));
    } else {
        fixture.source = "smooth synthetic picture";
        fixture.picture = SmoothSyntheticPicture(kWidth, kHeight);
    }
    // The quantizer learns the picture's extent from the context alone, so these must match the
    // triples and the index buffer sized from them.
    fixture.context.width = fixture.picture.width;
    fixture.context.height = fixture.picture.height;
    return Status::Ok();
}

bool ProveAll(const Fixture& fixture) {
    std::printf("%s, %u x %u, %d colours\n", fixture.source.c_str(), fixture.picture.width,
                fixture.picture.height, kColours);
    // Stops at the first case that fails, and the working set is then not printed either. The
    // cases run in the order of kCases.
    return std::all_of(std::begin(kCases), std::end(kCases),
                       [&](const QuantizerCase& c) { return ProveCase(fixture, c); }) &&
           PrintWorkingSet(fixture);
}

void PrintUsage() {
    std::printf(
        "usage: quantize_bench [benchmark options] [PICTURE.ppm]\n"
        "       quantize_bench --write-fixed-palette FILE.ppm\n"
        "Times the quantizer on PICTURE, an 8-bit binary PPM, or else on a smooth synthetic\n"
        "3840 x 2400 picture. The second form writes the fixed palette as a 256 x 1 PPM, the\n"
        "colour map other tools take, and exits.\n\n");
    benchmark::PrintDefaultHelp();
}

// Returns the exit code, so that Main can report and leave in one statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "quantize_bench: %s\n", message.c_str());
    return 1;
}

int Main(int argc, char** argv) {
    // Takes the library's own options out of argv, so the counts below cover only this program's
    // arguments.
    benchmark::Initialize(&argc, argv, PrintUsage);
    // Tested before the general check, which would reject its two arguments. Without a file name
    // the option falls through to that check and prints the usage.
    if (argc == 3 && std::strcmp(argv[1], "--write-fixed-palette") == 0) {
        const Status written = WritePpmPalette(argv[2], fixedPalette.data(), kPaletteEntries);
        return written.ok() ? 0 : Fail(written.message());
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        PrintUsage();
        return 1;
    }
    Fixture& fixture = TheFixture();
    const Status loaded = LoadPicture(argc, argv, fixture);
    if (!loaded.ok()) return Fail(loaded.message());
    // Registration comes after the proof, so a case that fails its checks is never timed.
    if (!ProveAll(fixture)) return 1;
    RegisterCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace
}  // namespace kvr

int main(int argc, char** argv) {
    return kvr::Main(argc, argv);
}
