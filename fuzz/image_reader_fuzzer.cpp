// The picture readers of `kvr encode` (PNG, JPEG, BMP, PPM/PGM) on bytes of any kind, each
// reached as the command reaches it: by the file's first bytes.
//
// A picture read must have the size it claims within the format's limits, one or three
// channels, and every pixel there; anything else must be refused with a message. Pictures of
// more than 16384 pixels are refused by the readers' limit, lowered here as the other targets
// lower the decoder's.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "tools/image_input.h"

namespace kvr::fuzz {

// Small pictures keep each input fast; the limit's own refusal is part of what is explored.
constexpr std::uint64_t kFuzzMaxPixels = 1 << 14;

namespace {

tool::ReadSettings FuzzSettings() {
    tool::ReadSettings settings;
    settings.maxPixels = kFuzzMaxPixels;
    return settings;
}

}  // namespace

int Initialize() {
    return 0;
}

int TestOneInput(const std::uint8_t* data, std::size_t size) {
    const tool::Bytes bytes(data, data + size);
    encoder::SourceImage image;
    const tool::ReadSettings settings = FuzzSettings();
    const Status status = tool::ReadPicture(bytes, image, settings);
    if (!status.ok()) {
        Require(!status.message().empty(), "a refusal says why");
        return 0;
    }
    Require(tool::CheckPictureSize(image.width, image.height, settings).ok(),
            "a picture read is within the format's limits");
    Require(image.channels == 1 || image.channels == 3, "a picture is grey or red, green, blue");
    Require(image.pixels.size() ==
                std::size_t{image.width} * image.height * static_cast<std::size_t>(image.channels),
            "a picture read has every pixel");
    return 0;
}

}  // namespace kvr::fuzz
