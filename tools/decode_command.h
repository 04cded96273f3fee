// `kvr decode`: compressed files become the pictures the plug-in shows, one named output or a
// folder of them.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/pixel_limit.h"
#include "tools/console.h"
#include "tools/image_output.h"

namespace kvr::tool {

struct DecodeRequest {
    std::vector<std::string> inputs;
    std::string output;  // -o: one input's picture
    std::string folder;  // -d: a picture for each input
    std::string format;
    std::optional<int> displayBitsPerPixel;
    std::string dither = "on";
    std::string colormap = "on";
    std::uint64_t maxPixels = kDefaultMaxPixels;
    int pngLevel = kDefaultPngLevel;
    int threads = 0;  // as many as the library chooses
    std::string scale = "1";
    bool strict = false;
};

// Adds the subcommand and its options to `app`, filling `request` when parsed.
CLI::App* AddDecodeCommand(CLI::App& app, DecodeRequest& request);

// Returns the exit status: 0 all written, 1 any failed, 2 a usage error.
int RunDecode(const DecodeRequest& request, const Console& console);

// The display depths a display has: 1, 2, 4, 8, 12, 15, 16, 24 and 32 bits per pixel.
bool IsDisplayDepth(long bits);

}  // namespace kvr::tool
