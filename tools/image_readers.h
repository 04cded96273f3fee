// Readers of the picture formats that `kvr encode` takes, each from the file's bytes in memory.
// Sizes are checked against the bytes there are before any pixel buffer is allocated.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/source_image.h"
#include "support/status.h"

namespace kvr::tool {

using Bytes = std::vector<std::uint8_t>;

// How a reader treats what the encoder cannot take as it is.
struct ReadSettings {
    // The colour that transparent pixels are shown over: red, green, blue.
    std::uint8_t background[3] = {255, 255, 255};
};

// What a reader did besides reading.
struct ReadNotes {
    bool flattened = false;  // transparency was put over the background
};

Status ReadPng(const Bytes& bytes, encoder::SourceImage& image, const ReadSettings& settings = {},
               ReadNotes* notes = nullptr);
Status ReadJpeg(const Bytes& bytes, encoder::SourceImage& image);
Status ReadBmp(const Bytes& bytes, encoder::SourceImage& image);
// Portable pixmaps and greymaps, binary (P6, P5) or plain (P3, P2), up to 16 bits a sample.
Status ReadPnm(const Bytes& bytes, encoder::SourceImage& image);

// Refuses sizes the encoder cannot take before anything is allocated for them, and pictures of
// more pixels than the limit.
Status CheckPictureSize(std::uint64_t width, std::uint64_t height);

// The most pixels a picture read may have: by default as many as the format can hold (32767 x
// 32767). The readers allocate a picture's declared size before they read its pixels, so a file
// of a few hundred bytes may ask for gigabytes; the fuzz target lowers the limit to stay small.
void SetMaxPicturePixels(std::uint64_t pixels);

}  // namespace kvr::tool
