// Writing the file header of the compressed format, field by field as the decoder reads it.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/format.h"

namespace kvr::encoder {

struct ChannelHeader {
    std::int16_t omittedLevels = 0;
    std::uint32_t nextOffset = 0;     // 16 bits wide in version 2.3 files
    std::uint32_t restartOffset = 0;  // 16 bits wide in version 2.3 files
    std::int16_t sampleOffset = 0;
    // One entry per band, 3 x levels + 1 of them; missing entries are written as 0.
    std::vector<std::int16_t> posScaleNum;
    std::vector<std::int16_t> negScaleNum;
    std::vector<std::int16_t> scaleDen;
};

struct FileHeader {
    std::uint8_t minorVersion = kNewestMinorVersion;
    std::uint8_t codingMark = kCodingMark;
    std::uint16_t headerLength = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t reservedWord = 0;
    std::uint16_t colourType = kColourTypeColour;
    std::uint16_t levels = 0;
    ChannelHeader channels[kChannelCount];
    std::vector<std::uint8_t> extension;  // version 2.5 only
};

// The header's bytes, up to the end of the 2.5 extension block. The Y symbol table follows
// them, or begins at 8 + headerLength when that is not 0.
std::vector<std::uint8_t> WriteFileHeader(const FileHeader& header);

}  // namespace kvr::encoder
