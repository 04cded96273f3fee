// The quick check of a delivered file on disk, before any buffer exists, and the pixel limit
// of the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/pixel_limit.h"

namespace kvr {

// Learns from the named file whether it is an image this decoder reads, and if so its size in
// bytes, the size of its decoded pixel array (rows padded to 4 bytes) and its bits per pixel
// (8 for grey, 24 otherwise). Returns 1 for an acceptable file, else 0.
[[nodiscard]] int ReadFileHeader(const char* fileName, std::int32_t* fileSize,
                                 std::int32_t* pixelArrayBytes, std::int16_t* bitsPerPixel);

// ReadFileHeader with the reason of a refusal, so that a picture larger than the pixel limit
// can be told apart from a file that is no image.
enum class HeaderVerdict { Accepted, NotAnImage, TooManyPixels };

struct HeaderFacts {
    std::int32_t fileSize = 0;
    std::int32_t pixelArrayBytes = 0;
    std::int16_t bitsPerPixel = 0;
    std::uint32_t width = 0;  // also given for a picture beyond the pixel limit
    std::uint32_t height = 0;
};

[[nodiscard]] HeaderVerdict ExamineFileHeader(const char* fileName, HeaderFacts& facts);

// The same check of a file that arrived as a stream of bytes.
[[nodiscard]] HeaderVerdict ExamineHeaderBytes(const std::uint8_t* bytes, std::size_t size,
                                               HeaderFacts& facts);

// 24 for colour, 8 for grey; any other colour type is announced and taken as 24.
std::int16_t AnnouncedBitsPerPixel(int colourType);

// The most pixels a picture delivered to the plug-in may have (default kDefaultMaxPixels).
void SetMaxPixels(std::uint64_t maxPixels);
std::uint64_t MaxPixels();

}  // namespace kvr
