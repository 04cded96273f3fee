// kvr: the command-line face of the decoder and the encoder. `kvr info` describes a compressed
// file; `kvr decode` turns it into the bitmap the plug-in would show, as a Windows bitmap or a
// PNG; `kvr encode` makes a compressed file of a picture.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "codec/pixel_limit.h"
#include "render/bitmap_file.h"
#include "tools/compressed_input.h"
#include "tools/encode_command.h"
#include "tools/file_info.h"
#include "tools/image_output.h"
#include "tools/library_decode.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace kvr {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

enum class OutputFormat { Bitmap, Png };

struct DecodeRequest {
    std::string input;
    std::string output;
    std::string format;
    std::optional<int> displayBitsPerPixel;
    std::string dither = "on";
    std::string colormap = "on";
    std::uint64_t maxPixels = kDefaultMaxPixels;
    int pngLevel = tool::kDefaultPngLevel;
    int threads = 0;  // as many as the library chooses
};

bool EndsWith(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = text[text.size() - suffix.size() + i];
        if (static_cast<char>(c | 0x20) != suffix[i]) return false;
    }
    return true;
}

std::optional<OutputFormat> ChooseFormat(const DecodeRequest& request) {
    const std::string& name = request.format.empty() ? request.output : "." + request.format;
    if (EndsWith(name, ".bmp")) return OutputFormat::Bitmap;
    if (EndsWith(name, ".png")) return OutputFormat::Png;
    return std::nullopt;
}

void SetBinaryMode(std::FILE* stream) {
#if defined(_WIN32)
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

// The display depth from KVR_DISPLAY_BPP, when it is set: 1 to 32, or nothing (a usage error)
// for any other value.
std::optional<int> DepthFromEnvironment(bool& invalid) {
    const char* text = std::getenv("KVR_DISPLAY_BPP");
    invalid = false;
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const long depth = std::strtol(text, &end, 10);
    invalid = *end != '\0' || depth < 1 || depth > 32;
    if (invalid) return std::nullopt;
    return static_cast<int>(depth);
}

// The compressed file named, or standard input for "-".
Status ReadInput(const std::string& name, std::uint64_t maxPixels,
                 std::vector<std::uint8_t>& bytes) {
    if (name == "-") {
        SetBinaryMode(stdin);
        return tool::ReadCompressed(stdin, name, maxPixels, bytes);
    }
    std::FILE* in = std::fopen(name.c_str(), "rb");
    if (in == nullptr) return Status::Error(name + ": cannot be opened");
    const Status read = tool::ReadCompressed(in, name, maxPixels, bytes);
    std::fclose(in);
    return read;
}

int RunInfo(const std::string& fileName, bool json) {
    tool::FileInfo info;
    if (!tool::ReadFileInfo(fileName, info)) {
        std::fprintf(stderr, "kvr: %s: not an image file of a version this decoder reads\n",
                     fileName.c_str());
        return kExitFailure;
    }
    if (json) {
        tool::PrintFileInfoJson(info, stdout);
    } else {
        tool::PrintFileInfo(info, stdout);
    }
    return kExitSuccess;
}

bool WriteOutput(std::uint8_t* bitmap, OutputFormat format, const DecodeRequest& request,
                 std::FILE* file) {
    return format == OutputFormat::Bitmap
               ? WriteBitmapFile(bitmap, file)
               : tool::WritePng(bitmap, file, request.pngLevel, request.threads);
}

int RunDecode(const DecodeRequest& request) {
    const std::optional<OutputFormat> format = ChooseFormat(request);
    if (format == OutputFormat::Png && !tool::kPngAvailable) {
        std::fprintf(stderr, "kvr: this build writes no PNG; name a .bmp file\n");
        return kExitUsage;
    }
    if (!format) {
        std::fprintf(stderr,
                     "kvr: cannot tell the output format of '%s': name a .bmp or .png file "
                     "or give --format\n",
                     request.output.c_str());
        return kExitUsage;
    }
    bool invalidEnvironment = false;
    const std::optional<int> environmentDepth = DepthFromEnvironment(invalidEnvironment);
    if (!request.displayBitsPerPixel && invalidEnvironment) {
        std::fprintf(stderr, "kvr: KVR_DISPLAY_BPP must be a depth from 1 to 32\n");
        return kExitUsage;
    }

    std::vector<std::uint8_t> file;
    const Status read = ReadInput(request.input, request.maxPixels, file);
    if (!read.ok()) {
        std::fprintf(stderr, "kvr: %s\n", read.message().c_str());
        return kExitFailure;
    }
    tool::DecodeOptions options;
    options.displayBitsPerPixel =
        request.displayBitsPerPixel.value_or(environmentDepth.value_or(24));
    options.dither = request.dither == "on";
    options.colormap = request.colormap == "on";
    options.maxPixels = request.maxPixels;
    options.threads = request.threads;
    tool::BitmapBytes bitmap;
    const Status decoded = tool::DecodeBitmap(file, options, bitmap);
    if (!decoded.ok()) {
        std::fprintf(stderr, "kvr: %s: %s\n", request.input.c_str(), decoded.message().c_str());
        return kExitFailure;
    }

    const bool toStdout = request.output == "-";
    if (toStdout) SetBinaryMode(stdout);
    std::FILE* out = toStdout ? stdout : std::fopen(request.output.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "kvr: cannot open '%s' for writing\n", request.output.c_str());
        return kExitFailure;
    }
    bool written = WriteOutput(bitmap.data(), *format, request, out);
    written = (toStdout ? std::fflush(out) : std::fclose(out)) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "kvr: cannot write '%s'\n", request.output.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

int Main(int argc, char** argv) {
    CLI::App app{
        "kvr: reads .kvr still images (image/qmt-kvr) as the NPKVR32 plug-in shows them, and "
        "writes them."};
    app.require_subcommand(1);
    // Paths such as /tmp/a.kvr are paths, not options, on Windows too.
    app.allow_windows_style_options(false);

    std::string infoFile;
    bool json = false;
    CLI::App* info = app.add_subcommand("info",
                                        "Describe a compressed file: version, size, "
                                        "colour type, levels and the channels' layout.");
    info->add_option("FILE", infoFile, "The .kvr file")->required();
    info->add_flag("--json", json, "Print one JSON object instead of text");

    DecodeRequest request;
    CLI::App* decode = app.add_subcommand(
        "decode", "Decode a file into the bitmap the plug-in would show, as BMP or PNG.");
    decode->add_option("FILE", request.input, "The .kvr file, or - for standard input")->required();
    decode
        ->add_option("-o,--output", request.output,
                     "The output file (.bmp or .png), or - for "
                     "standard output")
        ->required();
    decode->add_option("--format", request.format, "Output format, needed for standard output")
        ->check(CLI::IsMember({"bmp", "png"}));
    decode
        ->add_option("--display-bpp", request.displayBitsPerPixel,
                     "Bits per pixel of the display to decode for (default 24, or "
                     "KVR_DISPLAY_BPP)")
        ->check(CLI::Range(1, 32));
    decode->add_option("--dither", request.dither, "Error diffusion on 8-bit displays (default on)")
        ->check(CLI::IsMember({"on", "off"}));
    decode
        ->add_option("--colormap", request.colormap,
                     "Map 8-bit output onto the fixed palette (default on)")
        ->check(CLI::IsMember({"on", "off"}));
    decode
        ->add_option("--max-pixels", request.maxPixels,
                     "Refuse pictures of more pixels than this, before decoding (default " +
                         std::to_string(kDefaultMaxPixels) + ")")
        ->check(CLI::PositiveNumber);
    decode
        ->add_option("--threads", request.threads,
                     "Threads to decode with, 1 to 64 (default: the processors there are, up "
                     "to 4); the output is the same for any count")
        ->check(CLI::Range(1, 64));
    decode
        ->add_option("--png-level", request.pngLevel,
                     "PNG compression, " + std::to_string(tool::kFastestPngLevel) +
                         " (fastest) to " + std::to_string(tool::kSmallestPngLevel) +
                         " (smallest) (default " + std::to_string(tool::kDefaultPngLevel) + ")")
        ->check(CLI::Range(tool::kFastestPngLevel, tool::kSmallestPngLevel));

    tool::EncodeRequest encodeRequest;
    CLI::App* encode = tool::AddEncodeCommand(app, encodeRequest);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
    }

    if (info->parsed()) return RunInfo(infoFile, json);
    if (encode->parsed()) return tool::RunEncode(encodeRequest);
    return RunDecode(request);
}

}  // namespace
}  // namespace kvr

int main(int argc, char** argv) {
    return kvr::Main(argc, argv);
}
