// kvr: the command-line face of the decoder and the encoder. `kvr info` describes compressed
// files; `kvr decode` turns them into the pictures the plug-in would show; `kvr encode` makes a
// compressed file of a picture.
#include "kvr/kvr.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/compressed_input.h"
#include "tools/console.h"
#include "tools/decode_command.h"
#include "tools/encode_command.h"
#include "tools/file_info.h"

namespace kvr {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Info reads no pixels, so no pixel limit keeps a file out; the bytes read are bounded by the
// largest picture the format holds.
constexpr std::uint64_t kLargestPicture = std::uint64_t{32767} * 32767;

struct InfoRequest {
    std::vector<std::string> inputs;
    bool json = false;
};

int RunInfo(const InfoRequest& request) {
    int status = kExitSuccess;
    for (const std::string& input : request.inputs) {
        std::vector<std::uint8_t> bytes;
        const Status read = tool::ReadCompressedFile(input, kLargestPicture, bytes);
        tool::FileInfo info;
        info.name = input;
        const Status described = read.ok() ? tool::FileInfoOf(bytes, info) : read;
        if (!described.ok()) {
            std::fprintf(stderr, "kvr: %s%s\n",
                         read.ok() ? (tool::InputName(input) + ": ").c_str() : "",
                         described.message().c_str());
            status = kExitFailure;
            continue;
        }
        if (request.json) {
            tool::PrintFileInfoJson(info, stdout);
        } else {
            if (request.inputs.size() > 1) std::printf("%s:\n", input.c_str());
            tool::PrintFileInfo(info, stdout);
        }
    }
    return status;
}

std::string VersionText() {
    return std::string("kvr ") + KVR_TOOLS_VERSION + "\nlibkvr " + kvr_version_string();
}

int Main(int argc, char** argv) {
    CLI::App app{
        "kvr: reads .kvr still images (image/qmt-kvr) as the NPKVR32 plug-in shows them, and "
        "writes them.\nExit status: 0 success, 1 failure, 2 usage error."};
    app.require_subcommand(1);
    // Paths such as /tmp/a.kvr are paths, not options, on Windows too.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", VersionText(), "Print the version of kvr and of libkvr");
    // -q and -v may come before the subcommand or among its options.
    app.fallthrough();
    bool quiet = false;
    bool verbose = false;
    CLI::Option* quietOption =
        app.add_flag("-q,--quiet", quiet, "Print no warnings or reports, only failures");
    app.add_flag("-v,--verbose", verbose, "Also print the time each stage took")
        ->excludes(quietOption);

    InfoRequest infoRequest;
    CLI::App* info = app.add_subcommand("info",
                                        "Describe compressed files: version, size, "
                                        "colour type, levels and the channels' layout.");
    info->add_option("FILE", infoRequest.inputs, "The .kvr files, or - for standard input")
        ->required();
    info->add_flag("--json", infoRequest.json, "Print one JSON object a file instead of text");

    tool::DecodeRequest decodeRequest;
    CLI::App* decode = tool::AddDecodeCommand(app, decodeRequest);
    tool::EncodeRequest encodeRequest;
    CLI::App* encode = tool::AddEncodeCommand(app, encodeRequest);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitSuccess : kExitUsage;
    }

    const tool::Console console(quiet     ? tool::Verbosity::Quiet
                                : verbose ? tool::Verbosity::Verbose
                                          : tool::Verbosity::Normal);
    if (info->parsed()) return RunInfo(infoRequest);
    if (encode->parsed()) return tool::RunEncode(encodeRequest, console);
    if (decode->parsed()) return tool::RunDecode(decodeRequest, console);
    return kExitFailure;
}

}  // namespace
}  // namespace kvr

int main(int argc, char** argv) {
    return kvr::Main(argc, argv);
}
