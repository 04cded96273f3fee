// The two quick header checks that come before decoding: one on the file on disk, before any
// buffer exists, and one on the file once it is in memory.
#pragma once

#include <cstdint>

#include "codec/decoder_context.h"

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

// Checks the header of the file held by the context (fileData, fileLength) and fills width,
// height, colourType, levels and bitsPerPixel. Returns 1 when acceptable, else 0; a picture
// beyond the pixel limit is not.
[[nodiscard]] int CheckFileHeader(const std::uint8_t* fileBytes, DecoderContext& context);

// 24 for colour, 8 for grey; any other colour type is announced and taken as 24.
std::int16_t BitsPerPixelOfColourType(int colourType);
