// Building compressed files for tests: coded symbol sequences and whole files laid out from a
// header and channel blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/file_header_writer.h"

namespace kvr::test {

// In a sequence of table positions, the end symbol.
inline constexpr int kEnd = -1;

// Codes the positions (kEnd for the end symbol) with a fresh model of `characters` characters
// and finishes the coder.
std::vector<std::uint8_t> CodeSequence(int characters, const std::vector<int>& sequence);

struct ChannelBlock {
    std::vector<std::uint8_t> symbolValues = {};
    std::vector<std::uint8_t> coded = {};
    std::vector<std::uint8_t> restart = {};  // a second coded segment, placed after the block
};

// The header's bytes followed by the blocks of Y (and of I and Q when given), with the next
// offsets of Y and I and the restart offsets of channels with a second segment filled in. With
// a header length, the Y block starts at 8 + headerLength.
std::vector<std::uint8_t> AssembleFile(encoder::FileHeader header,
                                       const std::vector<ChannelBlock>& blocks);

// A 4 x 4 grey image of one level whose every band scale is 0 and whose luminance offset is
// 128: with an empty symbol table it is the complete 131-byte file of version 2.5 that decodes
// to a uniform grey of 128.
encoder::FileHeader UniformGreyHeader();

// A header of the given version, size and levels in which every band scale of every channel
// is 1 (value v becomes the coefficient v).
encoder::FileHeader UnitScaleHeader(std::uint8_t minorVersion, std::uint16_t width,
                                    std::uint16_t height, std::uint16_t levels,
                                    std::uint16_t colourType);

}  // namespace kvr::test
