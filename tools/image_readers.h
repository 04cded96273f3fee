// Readers of the picture formats that `kvr encode` takes, each from the file's bytes in memory.
// Sizes are checked against the bytes there are before any pixel buffer is allocated.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/format.h"
#include "encoder/source_image.h"
#include "support/status.h"

namespace kvr::tool {

using Bytes = std::vector<std::uint8_t>;

// How a reader treats what the encoder cannot take as it is.
struct ReadSettings {
    // The colour that transparent pixels are shown over: red, green, blue.
    std::uint8_t background[3] = {255, 255, 255};
    // The most pixels a picture may have. A reader allocates the size a file declares before
    // it reads the pixels, and a compressed file of a few hundred bytes may declare gigabytes,
    // so the limit is checked first. By default as many as the format holds.
    std::uint64_t maxPixels = std::uint64_t{kMaxDimension} * kMaxDimension;
};

// What a reader did besides reading.
struct ReadNotes {
    bool flattened = false;  // transparency was put over the background
};

Status ReadPng(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings = {},
               ReadNotes* notes = nullptr);
Status ReadJpeg(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings = {});
Status ReadBmp(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings = {});
// Portable pixmaps and greymaps, binary (P6, P5) or plain (P3, P2), up to 16 bits a sample.
Status ReadPnm(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings = {});

// Refuses sizes the encoder cannot take before anything is allocated for them, and pictures of
// more pixels than the settings' limit.
Status CheckPictureSize(std::uint64_t width, std::uint64_t height,
                        const ReadSettings& settings = {});

}  // namespace kvr::tool
