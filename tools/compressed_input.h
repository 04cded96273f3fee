// Reading a compressed file for decoding, from a named file or a stream such as standard
// input, a pipe or a FIFO: refused as soon as its first bytes show that it is no picture this
// decoder reads, and never beyond what a picture within the pixel limit could need.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/status.h"

namespace kvr::tool {

// Bytes of compressed data that a picture of `maxPixels` pixels may take: four a pixel, more
// than any coding of it needs, and the largest header.
std::uint64_t MostCompressedBytes(std::uint64_t maxPixels);

// Reads everything `in` holds into `bytes`. A failure names `name`: a read that fails, data
// that is no picture (the decoder's own reason), or more than MostCompressedBytes(maxPixels).
// `size`, where known, is how many bytes `in` holds, room for which is made at once when its
// first bytes show a picture.
Status ReadCompressed(std::FILE* in, const std::string& name, std::uint64_t maxPixels,
                      std::vector<std::uint8_t>& bytes, std::uint64_t size = 0);

// How messages name an input: "standard input" for "-".
std::string InputName(const std::string& name);

// The same for the file named, or standard input for "-". A file that cannot be opened or read
// is named with the system's reason ("No such file or directory", "Is a directory").
Status ReadCompressedFile(const std::string& name, std::uint64_t maxPixels,
                          std::vector<std::uint8_t>& bytes);

}  // namespace kvr::tool
