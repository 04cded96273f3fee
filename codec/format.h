// The compressed image format: the constants and header layout shared by everything that reads
// or writes ".kvr" files.
//
// A file starts with a header that is also the header of the luminance channel's block: the
// signature, the image size, the number of transform levels, the offsets of the other channels'
// blocks and the per-band scale tables of all three channels. Each channel block then holds a
// symbol table and the channel's arithmetic-coded data. All integers are little-endian and
// unaligned.
#pragma once

#include <cstdint>

namespace kvr {

// "QMT", the newest major and minor version read, a separator, a revision letter, and the
// coding mark of files whose channel blocks carry coded coefficients.
inline constexpr char kSignature[] = "QMT2.5aZ";
inline constexpr int kSignatureLetters = 3;
inline constexpr std::uint8_t kMajorVersion = '2';
inline constexpr std::uint8_t kOldestMinorVersion = '3';
inline constexpr std::uint8_t kNewestMinorVersion = '5';
inline constexpr std::uint8_t kCodingMark = 'Z';

inline constexpr int kColourTypeGrey = 61;    // '='
inline constexpr int kColourTypeColour = 62;  // '>'

inline constexpr int kChannelCount = 3;

// The luminance channel and the two chrominance channels, in the order of the file.
enum class Channel { Y, I, Q };
inline constexpr Channel kChannels[kChannelCount] = {Channel::Y, Channel::I, Channel::Q};

constexpr int ChannelIndex(Channel channel) {
    return static_cast<int>(channel);
}

// The context's band tables hold 31 and 62 entries, so at most 10 levels (3L + 1 bands) fit.
inline constexpr int kMaxLevels = 10;
inline constexpr int kScaleNumEntries = 31;
inline constexpr int kScaleDenEntries = 62;
inline constexpr std::uint32_t kMaxDimension = 32767;

// The value of a coefficient position is its byte value minus 128; byte value 1 (-127) in a
// detail band is a zerotree root.
inline constexpr int kValueBias = 128;
inline constexpr int kZeroTreeRoot = -127;

// Offsets shared by every version.
inline constexpr int kOffsetVersionMajor = 3;
inline constexpr int kOffsetVersionMinor = 5;
inline constexpr int kOffsetCodingMark = 7;
inline constexpr int kOffsetOmittedLevels = 8;  // three s16, Y I Q
inline constexpr int kOffsetHeaderLength = 14;
inline constexpr int kOffsetWidth = 16;
inline constexpr int kOffsetHeight = 18;
inline constexpr int kOffsetReservedWord = 20;
inline constexpr int kOffsetNextOffsets = 22;
// A non-zero header length counts from the end of the signature.
inline constexpr int kHeaderLengthBase = 8;

inline constexpr int kBandTableAEntryBytes = 12;  // pos/neg numerators of Y, I, Q
inline constexpr int kBandTableBEntryBytes = 6;   // denominators of Y, I, Q

// Where the version-dependent fields lie. Version 2.3 stores offsets in 16 bits, 2.4 and 2.5 in
// 32; only 2.5 ends with an extension block.
struct HeaderLayout {
    int offsetFieldBytes;
    int colourTypeOffset;
    int levelsOffset;
    int bandTableAOffset;
    bool hasExtension;
};

inline constexpr HeaderLayout kLayoutV23{2, 28, 30, 32, false};
inline constexpr HeaderLayout kLayoutV24{4, 34, 36, 38, false};
inline constexpr HeaderLayout kLayoutV25{4, 34, 36, 38, true};

// The layout for a minor version character '3', '4' or '5'.
constexpr const HeaderLayout& HeaderLayoutFor(std::uint8_t minorVersion) {
    if (minorVersion == '3') return kLayoutV23;
    return minorVersion == '4' ? kLayoutV24 : kLayoutV25;
}

constexpr bool IsReadableVersion(std::uint8_t major, std::uint8_t minor) {
    return major == kMajorVersion && minor >= kOldestMinorVersion && minor <= kNewestMinorVersion;
}

constexpr int BandCount(int levels) {
    return 3 * levels + 1;
}

// Bytes of header from the start of the file up to and including the last field before the
// 2.5 extension block (or the end of the header for 2.3 and 2.4).
constexpr int HeaderFieldsEnd(const HeaderLayout& layout, int levels) {
    const int afterTableA = layout.bandTableAOffset + kBandTableAEntryBytes * BandCount(levels);
    const int afterRestarts = afterTableA + kChannelCount * layout.offsetFieldBytes;
    const int afterSampleOffsets = afterRestarts + kChannelCount * 2;
    return afterSampleOffsets + kBandTableBEntryBytes * BandCount(levels);
}

}  // namespace kvr
