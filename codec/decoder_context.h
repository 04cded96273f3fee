// The record of one decode, from loading a file to its finished bitmap.
//
// The loader keeps one on its stack, zero-filled, for the length of one call; the codec and
// rendering read and write its fields directly. It points at the planes and buffers but owns
// none of them.
#pragma once

#include <cstdint>

#include "codec/format.h"

namespace kvr {

struct ChannelParams {
    std::int32_t sampleOffset;
    std::int16_t posScaleNum[kScaleNumEntries];
    std::int16_t negScaleNum[kScaleNumEntries];
    std::int16_t scaleDen[kScaleDenEntries];
    std::int32_t omittedLevels;  // kept within 0..levels
    std::uint32_t nextOffset;
    std::int32_t restartOffset;
};

// The frequency-sorted adaptive model of one channel. Symbols are numbered from 1 in falling
// order of frequency; cumFreq[s] is the total frequency of the symbols above s, so cumFreq[0]
// is the total. The encoder keeps the same record to stay in step with the decoder.
struct AdaptiveModel {
    std::int32_t charToIndex[256];
    std::uint8_t indexToChar[257];
    std::int32_t freq[257];
    std::int16_t cumFreq[257];
};

// The arithmetic decoder's registers and the input bits it has taken in but not used.
struct ArithmeticDecoderState {
    std::int32_t low;
    std::int32_t high;
    std::int32_t value;
    std::uint64_t bits;
    std::int32_t available;
};

struct DecoderContext {
    ChannelParams channels[kChannelCount];  // Y, I, Q

    std::uint8_t* drawInfo;  // 40-byte bitmap header and 256 colour entries of each level drawn
    std::int16_t displayBitsPerPixel;

    std::int32_t symbolCount;
    std::int32_t modelSymbols;
    std::int32_t endSymbol;
    AdaptiveModel model;
    ArithmeticDecoderState decoder;
    std::uint32_t symbolValues[256];

    std::uint16_t headerLength;
    std::uint16_t extensionLength;
    std::uint8_t signature[8];

    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t rowPadding;
    std::uint16_t rowPadding8;
    std::int32_t imageBytes;
    std::int32_t imageBytes8;
    std::int16_t bitsPerPixel;
    std::uint32_t paddedWidth;
    std::uint32_t paddedHeight;
    std::int32_t paddedArea;
    std::int32_t ditherOn;
    std::int32_t reservedWord;
    std::int16_t colourType;
    std::uint16_t levels;
    std::int32_t usePalette;

    std::int16_t* planeY;
    std::int16_t* planeI;
    std::int16_t* planeQ;

    std::uint8_t* outputInfo;  // the caller's packed bitmap
    std::uint8_t* outputBits;  // its pixel rows

    // The whole file in memory. Every read goes through FileByte, which gives 0 at and beyond
    // fileLength, so no offset in the file can lead a read out of the buffer.
    const std::uint8_t* fileData;
    std::uint64_t fileLength;
    std::uint64_t cursor;  // read position, an offset into fileData

    std::uint8_t* palette;  // 256 blue-green-red triples for 8-bit output

    // One past the furthest byte the decode has needed: beyond fileLength when the file ends
    // early and the rest was read as zero.
    std::uint64_t bytesNeeded;
};

inline void NoteBytesNeeded(DecoderContext& context, std::uint64_t end) {
    if (end > context.bytesNeeded) context.bytesNeeded = end;
}

inline std::uint8_t FileByte(const DecoderContext& context, std::uint64_t offset) {
    return offset < context.fileLength ? context.fileData[offset] : 0;
}

// The version character of the file being decoded ('3', '4' or '5').
inline std::uint8_t MinorVersion(const DecoderContext& context) {
    return context.signature[kOffsetVersionMinor];
}

std::int16_t* ChannelPlane(const DecoderContext& context, Channel channel);

}  // namespace kvr
