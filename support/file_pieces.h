// Files are read and written in pieces of at most 64000 bytes, each moved as one item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr std::size_t kFilePieceBytes = 64000;

// True when every piece was read (or written) in full.
bool ReadInPieces(std::FILE* file, std::uint8_t* destination, std::size_t bytes);
bool WriteInPieces(std::FILE* file, const std::uint8_t* source, std::size_t bytes);
