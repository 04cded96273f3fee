// `kvr encode`: a picture file (PNG, JPEG, BMP, PPM/PGM) becomes a compressed file.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "codec/pixel_limit.h"
#include "tools/console.h"

namespace kvr::tool {

struct EncodeRequest {
    std::string input;
    std::string output;
    std::optional<double> quality;
    std::optional<double> targetSize;
    std::optional<double> targetPsnr;
    std::optional<int> levels;
    int lumaOmittedLevels = 0;
    int chromaOmittedLevels = 0;
    bool grey = false;
    std::string format = "2.5";
    bool restart = false;  // in every channel; by default the encoder chooses
    bool noRestart = false;
    std::uint64_t maxPixels = kDefaultMaxPixels;
    std::string background = "white";
};

// Adds the subcommand and its options to `app`, filling `request` when parsed.
CLI::App* AddEncodeCommand(CLI::App& app, EncodeRequest& request);

// Returns the exit status: 0 written, 1 failed, 2 a usage error.
int RunEncode(const EncodeRequest& request, const Console& console);

}  // namespace kvr::tool
