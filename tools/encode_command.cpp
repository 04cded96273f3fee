#include "tools/encode_command.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "encoder/image_encoder.h"
#include "tools/encode_search.h"
#include "tools/image_input.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace kvr::tool {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

// Pictures from this many pixels on report their progress on a terminal.
constexpr std::uint64_t kLargePicture = 1'000'000;

int Fail(const std::string& message) {
    std::fprintf(stderr, "kvr: %s\n", message.c_str());
    return kExitFailure;
}

encoder::EncoderSettings SettingsOf(const EncodeRequest& request) {
    encoder::EncoderSettings settings;
    settings.quality = request.quality.value_or(settings.quality);
    settings.levels = request.levels;
    settings.lumaOmittedLevels = request.lumaOmittedLevels;
    settings.chromaOmittedLevels = request.chromaOmittedLevels;
    settings.grey = request.grey;
    settings.minorVersion = static_cast<std::uint8_t>(request.format.back());
    settings.restart = request.restart;
    return settings;
}

class Progress {
  public:
    explicit Progress(const encoder::SourceImage& image)
        : shown_(isatty(fileno(stderr)) != 0 &&
                 std::uint64_t{image.width} * image.height >= kLargePicture) {}

    void Say(const char* format, auto... values) const {
        if (!shown_) return;
        std::fprintf(stderr, "kvr: ");
        std::fprintf(stderr, format, values...);
        std::fputc('\n', stderr);
    }

  private:
    bool shown_;
};

Status Encode(const encoder::PreparedImage& prepared, const EncodeRequest& request,
              const Progress& progress, encoder::EncodedImage& encoded) {
    if (!request.targetSize && !request.targetPsnr)
        return encoder::EncodePrepared(prepared, prepared.settings.quality, encoded);
    QualityTarget target;
    target.kind = request.targetSize ? QualityTarget::Kind::Size : QualityTarget::Kind::Psnr;
    target.value = request.targetSize ? *request.targetSize : *request.targetPsnr;
    SearchResult result;
    KVR_RETURN_IF_ERROR(SearchQuality(
        prepared, target, result, [&](double quality, std::size_t bytes, double psnr) {
            if (std::isnan(psnr)) {
                progress.Say("quality %.1f: %zu bytes", quality, bytes);
            } else {
                progress.Say("quality %.1f: %zu bytes, %.2f dB", quality, bytes, psnr);
            }
        }));
    progress.Say("chose quality %.1f", result.quality);
    encoded = std::move(result.encoded);
    return Status::Ok();
}

bool WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const bool toStdout = name == "-";
#if defined(_WIN32)
    if (toStdout) _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::FILE* out = toStdout ? stdout : std::fopen(name.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return (toStdout ? std::fflush(out) : std::fclose(out)) == 0 && written;
}

}  // namespace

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
    quality->excludes(size)->excludes(psnr);
    size->excludes(psnr);
    encode
        ->add_option("--levels", request.levels,
                     "Transform levels (default: as many as the size allows, at most 7)")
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
    encode->add_flag("--restart", request.restart,
                     "Code each channel's finest level in a second segment of its own");
    return encode;
}

int RunEncode(const EncodeRequest& request) {
    encoder::SourceImage image;
    const Status read = ReadPictureFile(request.input, image);
    if (!read.ok()) return Fail(request.input + ": " + read.message());
    const Progress progress(image);
    progress.Say("encoding %u x %u pixels", image.width, image.height);

    encoder::PreparedImage prepared;
    const Status prepare = encoder::PrepareImage(image, SettingsOf(request), prepared);
    if (!prepare.ok()) return Fail(request.input + ": " + prepare.message());
    encoder::EncodedImage encoded;
    const Status encode = Encode(prepared, request, progress, encoded);
    if (!encode.ok()) return Fail(request.input + ": " + encode.message());
    if (!WriteFile(request.output, encoded.file))
        return Fail("cannot write '" + request.output + "'");
    progress.Say(
        "wrote %zu bytes, %.3f bits per pixel, %.2f dB", encoded.file.size(),
        8.0 * static_cast<double>(encoded.file.size()) / (double{1.0} * image.width * image.height),
        encoded.error.Psnr());
    return kExitSuccess;
}

}  // namespace kvr::tool
