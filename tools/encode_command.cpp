/*
 * Declares the options of `kvr encode` and carries the command out. The parser fills an
 * EncodeRequest and refuses values out of range and options that exclude each other; RunEncode
 * then reads the picture, encodes it once at a given quality or through a search for a target, and
 * writes the file. SettingsOf is the one place where the request becomes encoder settings, so both
 * ways of encoding start from the same ones. Failures come back as a Status and end in Fail, which
 * prints the message and gives the exit status.
 */
#include "tools/encode_command.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "encoder/image_encoder.h"
#include "tools/encode_search.h"
#include "tools/image_input.h"
#include "tools/output_file.h"

namespace kvr::tool {

namespace {

// The usage status is returned before the input is opened; whatever goes wrong from the reading on
// gives kExitFailure.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Pictures from this many pixels on report their progress on a terminal.
constexpr std::uint64_t kLargePicture = 1'000'000;

int Fail(const std::string& message) {
    std::fprintf(stderr, "kvr: %s\n", message.c_str());
    return kExitFailure;
}

// A quality that was not given keeps the encoder's own default.
encoder::EncoderSettings SettingsOf(const EncodeRequest& request) {
    encoder::EncoderSettings settings;
    settings.quality = request.quality.value_or(settings.quality);
    settings.levels = request.levels;
    settings.lumaOmittedLevels = request.lumaOmittedLevels;
    settings.chromaOmittedLevels = request.chromaOmittedLevels;
    settings.grey = request.grey;
    // The version is passed as its last character, not as a number: "2.5" gives '5', which is 53
    // in ASCII. The format must not be empty, which the option's list of three versions ensures.
    settings.minorVersion = static_cast<std::uint8_t>(request.format.back());
    // With neither flag the encoder's default stands. The parser refuses both together, so the
    // order of these two lines does not matter.
    if (request.restart) settings.restarts = encoder::Restarts::Every;
    if (request.noRestart) settings.restarts = encoder::Restarts::None;
    return settings;
}

// Decides once, from the picture's size, whether progress is reported: 1000 x 1000 pixels is just
// enough. The width is widened to 64 bits first, as a product such as 70000 x 70000 does not fit
// in 32. The console is held by reference and must outlive this object.
class Progress {
  public:
    Progress(const encoder::SourceImage& image, const Console& console)
        : console_(console), shown_(std::uint64_t{image.width} * image.height >= kLargePicture) {}

    // The values go through C variable arguments, so their types must match the format. Text
    // beyond 199 characters is cut.
    void Say(const char* format, auto... values) const {
        if (!shown_) return;
        char text[200];
        std::snprintf(text, sizeof text, format, values...);
        console_.Progress(text);
    }

  private:
    const Console& console_;
    bool shown_;
};

struct Colour {
    const char* name;
    std::uint8_t rgb[3];
};

// Names are compared exactly, so "White" is not accepted.
constexpr Colour kColourNames[] = {
    {"white", {255, 255, 255}}, {"black", {0, 0, 0}}, {"grey", {128, 128, 128}}};

// "white", "black", "grey", or #RRGGBB in hexadecimal.
bool ParseColour(const std::string& text, std::uint8_t (&rgb)[3]) {
    for (const Colour& colour : kColourNames) {
        if (text == colour.name) {
            std::copy_n(colour.rgb, 3, rgb);
            return true;
        }
    }
    // The length is tested first, so that the three pairs of digits below exist, and the digits
    // next, so that std::stoi cannot throw. On refusal `rgb` is left as it was.
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        return false;
    for (int c = 0; c < 3; ++c) {
        // Pair c starts at character 1 + 2c: "#FF8000" gives "FF", "80" and "00", that is 255, 128
        // and 0.
        rgb[c] = static_cast<std::uint8_t>(std::stoi(text.substr(1 + 2 * c, 2), nullptr, 16));
    }
    return true;
}

// Readers of 2.3 and 2.4 files take every picture for colour: a grey picture is coded in
// colour there.
void AsColour(encoder::SourceImage& image) {
    if (image.channels != 1) return;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(3 * image.pixels.size());
    // Grey samples 10, 200 become 10, 10, 10, 200, 200, 200.
    for (std::uint8_t v : image.pixels) rgb.insert(rgb.end(), 3, v);
    image.pixels = std::move(rgb);
    image.channels = 3;
}

// Takes only the size from `image`, whose pixels may be gone by now. The error in `encoded` must
// have been measured, which RunEncode ensures by calling this only when it is not quiet.
std::string Describe(const encoder::EncodedImage& encoded, const encoder::SourceImage& image,
                     double quality, const EncodeRequest& request) {
    // 12500 bytes for 400 x 250 pixels are 100000 bits over 100000 pixels, 1.000 bits per pixel.
    // The leading 1.0 makes the product of the sides a floating-point one, which cannot wrap.
    const double bits =
        8.0 * static_cast<double>(encoded.file.size()) / (double{1.0} * image.width * image.height);
    const char* chosenBy = request.targetSize   ? " (chosen by --target-size)"
                           : request.targetPsnr ? " (chosen by --target-psnr)"
                                                : "";
    const double psnr = encoded.error.Psnr();
    char text[300];
    std::snprintf(text, sizeof text,
                  "%s: %u x %u pixels, %zu bytes, %.3f bits per pixel, quality %.1f%s, ",
                  request.output == "-" ? "standard output" : request.output.c_str(), image.width,
                  image.height, encoded.file.size(), bits, quality, chosenBy);
    std::string line = text;
    if (std::isinf(psnr)) return line + "PSNR infinite (no loss)";
    std::snprintf(text, sizeof text, "PSNR %.2f dB", psnr);
    return line + text;
}

// A search for the quality that meets the request's target; `measure` asks for the error of the
// file made, which only the report gives.
Status SearchTarget(const encoder::SourceImage& image, const EncodeRequest& request,
                    const Progress& progress, bool measure, encoder::EncodedImage& encoded,
                    double& chosen) {
    // One of the two targets must be set: without a size, the PSNR is dereferenced unchecked.
    QualityTarget target;
    target.kind = request.targetSize ? QualityTarget::Kind::Size : QualityTarget::Kind::Psnr;
    target.value = request.targetSize ? *request.targetSize : *request.targetPsnr;
    SearchResult result;
    // A failed search returns from here, leaving `encoded` and `chosen` untouched.
    KVR_RETURN_IF_ERROR(SearchQuality(
        image, SettingsOf(request), target, result,
        [&](double quality, std::size_t bytes, double psnr) {
            // NaN stands for a trial without a measured PSNR, which is reported by its size alone.
            if (std::isnan(psnr)) {
                progress.Say("quality %.1f: %zu bytes", quality, bytes);
            } else {
                progress.Say("quality %.1f: %zu bytes, %.2f dB", quality, bytes, psnr);
            }
        },
        measure));
    chosen = result.quality;
    encoded = std::move(result.encoded);
    return Status::Ok();
}

// The encoder's planes, megabytes each, come and go stage after stage. Freed blocks kept in the
// heap, not given back to the system, are taken up by the next stage's without the system
// mapping and clearing their pages afresh; the peak of memory stays what it was.
void KeepFreedBlocks() {
#if defined(__GLIBC__)
    constexpr int kLargestHeapBlock = 32 << 20;  // the most glibc takes from its heap
    // Blocks below 32 MiB now come from the heap; larger ones are still mapped singly and go back
    // to the system when freed.
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    // mallopt takes an int, so its maximum is the nearest to never trimming the heap's free top.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

}  // namespace

// The options write straight into the fields of `request`, which must therefore live until the
// parsing is over. `app` owns the subcommand returned.
CLI::App* AddEncodeCommand(CLI::App& app, EncodeRequest& request) {
    CLI::App* encode = app.add_subcommand(
        "encode", "Encode a PNG, JPEG, BMP or PPM/PGM picture into a .kvr file.");
    encode->add_option("FILE", request.input, "The picture, or - for standard input")->required();
    encode->add_option("-o,--output", request.output, "The .kvr file, or - for standard output")
        ->required();
    CLI::Option* quality =
        encode->add_option("--quality", request.quality, "Quality from 1 to 100 (default 75)")
            ->check(CLI::Range(1.0, 100.0));
    CLI::Option* size =
        encode
            ->add_option("--target-size", request.targetSize,
                         "Search the highest quality whose file takes at most BYTES bytes")
            ->check(CLI::PositiveNumber);
    CLI::Option* psnr =
        encode
            ->add_option("--target-psnr", request.targetPsnr,
                         "Search the lowest quality whose decoded picture reaches DB dB")
            ->check(CLI::PositiveNumber);
    // An exclusion holds both ways in CLI11, so these three cover each pair of quality, size and
    // PSNR.
    quality->excludes(size)->excludes(psnr);
    size->excludes(psnr);
    encode
        ->add_option("--levels", request.levels,
                     "Transform levels (default: chosen with the quality and the size, at most 7)")
        ->check(CLI::Range(0, encoder::kMaxEncodedLevels));
    encode->add_flag("--grey", request.grey, "Encode the luminance alone, as a grey picture");
    encode->add_option("--format", request.format, "File format version (default 2.5)")
        ->check(CLI::IsMember({"2.3", "2.4", "2.5"}));
    encode
        ->add_option("--chroma-omit", request.chromaOmittedLevels,
                     "Finest levels left out of the chrominance (default 0)")
        ->check(CLI::Range(0, encoder::kMaxEncodedLevels));
    encode
        ->add_option("--luma-omit", request.lumaOmittedLevels,
                     "Finest levels left out of the luminance (default 0)")
        ->check(CLI::Range(0, encoder::kMaxEncodedLevels));
    CLI::Option* restart = encode->add_flag(
        "--restart", request.restart,
        "Code each channel's finest level in a second segment of its own "
        "(by default the luminance's, from two million pixels on, for a second decoding thread)");
    encode->add_flag("--no-restart", request.noRestart, "Code every channel in one segment")
        ->excludes(restart);
    encode
        ->add_option("--max-pixels", request.maxPixels,
                     "Refuse pictures of more pixels than this, the decoder's limit (default " +
                         std::to_string(kDefaultMaxPixels) +
                         "); files beyond it need "
                         "`kvr decode --max-pixels` too")
        ->check(CLI::PositiveNumber);
    encode
        ->add_option("--background", request.background,
                     "The colour transparent pixels are put over: white (the default), black, "
                     "grey or #RRGGBB")
        ->check(CLI::Validator(
            [](std::string& text) {
                // An empty string tells CLI11 that the value is accepted. The colour parsed here
                // is dropped: the request keeps the text, which RunEncode parses again and quotes
                // in its report.
                std::uint8_t rgb[3];
                return ParseColour(text, rgb) ? std::string()
                                              : text +
                                                    " is no colour: give white, black, grey "
                                                    "or #RRGGBB";
            },
            "COLOUR"));
    return encode;
}

int RunEncode(const EncodeRequest& request, const Console& console) {
    // Comes before the picture is read, since the thresholds affect only later allocations and
    // frees.
    KeepFreedBlocks();
    if (request.grey && request.format != "2.5") {
        std::fprintf(stderr,
                     "kvr: --grey needs --format 2.5: readers of %s files take every picture "
                     "for colour\n",
                     request.format.c_str());
        return kExitUsage;
    }
    StageTimes times;
    ReadSettings settings;
    (void)ParseColour(request.background, settings.background);
    settings.maxPixels = request.maxPixels;
    ReadNotes notes;
    encoder::SourceImage image;
    const Status read = ReadPictureFile(request.input, image, settings, &notes);
    if (!read.ok()) return Fail(request.input + ": " + read.message());
    if (notes.flattened) {
        console.Report(request.input + ": transparent pixels put over " + request.background +
                       " (--background chooses the colour)");
    }
    // Must precede the preparation, which takes the channels as they are. Its time counts as part
    // of reading.
    if (request.format != "2.5") AsColour(image);
    times.End("read");
    const Progress progress(image, console);
    progress.Say("encoding %u x %u pixels", image.width, image.height);

    // The PSNR is shown only in the report, so a quiet run spares the work of measuring it.
    const bool measure = !console.quiet();
    encoder::EncodedImage encoded;
    // The given or default quality, which a search replaces with the one it found.
    double quality = SettingsOf(request).quality;
    Status encode = Status::Ok();
    if (request.targetSize || request.targetPsnr) {
        // A search prepares the picture itself, at the levels it chooses.
        encode = SearchTarget(image, request, progress, measure, encoded, quality);
    } else {
        encoder::PreparedImage prepared;
        const Status prepare = encoder::PrepareImage(image, SettingsOf(request), prepared);
        if (!prepare.ok()) return Fail(request.input + ": " + prepare.message());
        times.End("prepare");
        // An encode that measures no error reads no pixel after the preparation: their pages
        // are given back for the stages after it to take up.
        if (!measure) {
            // Swapping with an empty vector releases the storage, where clear() would keep it. The
            // pointer to the image is dropped along with it, so that nothing reads the emptied
            // picture; its width and height stay valid.
            std::vector<std::uint8_t>().swap(image.pixels);
            prepared.image = nullptr;
        }
        encode = encoder::EncodePrepared(prepared, quality, encoded, {measure});
    }
    // Clears the progress line before either an error or the report is printed.
    console.Done();
    if (!encode.ok()) return Fail(request.input + ": " + encode.message());
    times.End("encode");
    const Status written = WriteOutputFile(request.output, [&](std::FILE* out) {
        // With items of one byte the result counts bytes, so a short write compares unequal and is
        // passed on as a failure.
        return std::fwrite(encoded.file.data(), 1, encoded.file.size(), out) == encoded.file.size();
    });
    if (!written.ok()) return Fail(written.message());
    times.End("write");
    // Reports go to standard error, so they do not mix with a file written to standard output.
    if (!console.quiet()) console.Report(Describe(encoded, image, quality, request));
    console.Detail(request.input + ": " + times.text());
    return kExitSuccess;
}

}  // namespace kvr::tool
