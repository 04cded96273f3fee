// kvr: the command-line face of the decoder and the encoder. `kvr info` describes a compressed
// file; `kvr decode` turns it into the bitmap the plug-in would show, as a Windows bitmap or a
// PNG; `kvr encode` makes a compressed file of a picture.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "codec/pixel_limit.h"
#include "platform/win_api.h"
#include "render/bitmap_file.h"
#include "tools/decode_steps.h"
#include "tools/encode_command.h"
#include "tools/file_info.h"
#include "tools/image_output.h"
#include "tools/kvrhost/ui_automation.h"
#include "tools/temp_file.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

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

// The system's messages reach the user on stderr, as "caption: text", and wait for no one.
void ShowMessagesOnStderr() {
    kvrhost::WatchMessageBoxes([](const kvrhost::ShownMessage& box) {
        std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
    });
}

int RunInfo(const std::string& fileName, bool json) {
    kvrtool::FileInfo info;
    if (!kvrtool::ReadFileInfo(fileName, info)) {
        std::fprintf(stderr, "kvr: %s: not an image file of a version this decoder reads\n",
                     fileName.c_str());
        return kExitFailure;
    }
    if (json) {
        kvrtool::PrintFileInfoJson(info, stdout);
    } else {
        kvrtool::PrintFileInfo(info, stdout);
    }
    return kExitSuccess;
}

bool WriteOutput(std::uint8_t* bitmap, OutputFormat format, std::FILE* file) {
    return format == OutputFormat::Bitmap ? WriteBitmapFile(bitmap, file)
                                          : kvrtool::WritePng(bitmap, file);
}

int RunDecode(const DecodeRequest& request) {
    const std::optional<OutputFormat> format = ChooseFormat(request);
    if (format == OutputFormat::Png && !kvrtool::kPngAvailable) {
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
#if !defined(_WIN32)
    if (request.displayBitsPerPixel) standin::SetDisplayBitsPerPixel(*request.displayBitsPerPixel);
#endif

    // Standard input is kept in a file first, as the browser keeps a delivered stream.
    std::unique_ptr<kvrtool::TempFile> stdinCopy;
    std::string inputName = request.input;
    if (request.input == "-") {
        SetBinaryMode(stdin);
        stdinCopy = std::make_unique<kvrtool::TempFile>();
        if (!stdinCopy->Valid() || !stdinCopy->CopyFrom(stdin)) {
            std::fprintf(stderr, "kvr: cannot keep standard input in a temporary file\n");
            return kExitFailure;
        }
        inputName = stdinCopy->path();
    }

    SetMaxPixels(request.maxPixels);
    kvrtool::DecodedFile decoded;
    const kvrtool::DecodeOptions options{request.dither == "on", request.colormap == "on"};
    if (!kvrtool::DecodeFile(inputName.c_str(), options, decoded)) return kExitFailure;

    const bool toStdout = request.output == "-";
    if (toStdout) SetBinaryMode(stdout);
    std::FILE* out = toStdout ? stdout : std::fopen(request.output.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "kvr: cannot open '%s' for writing\n", request.output.c_str());
        return kExitFailure;
    }
    bool written = WriteOutput(decoded.bitmap, *format, out);
    written = (toStdout ? std::fflush(out) : std::fclose(out)) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "kvr: cannot write '%s'\n", request.output.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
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

    kvrtool::EncodeRequest encodeRequest;
    CLI::App* encode = kvrtool::AddEncodeCommand(app, encodeRequest);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
    }

    ShowMessagesOnStderr();
    if (info->parsed()) return RunInfo(infoFile, json);
    if (encode->parsed()) return kvrtool::RunEncode(encodeRequest);
    return RunDecode(request);
}
