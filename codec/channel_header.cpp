#include "codec/channel_header.h"

#include <algorithm>

#include "codec/file_cursor.h"
#include "codec/image_geometry.h"

namespace kvr {

namespace {

// Three such fields come before the band tables and three after the scale numerators, so a wrong
// width shifts everything that follows.
std::uint32_t ReadOffsetField(DecoderContext& context, const HeaderLayout& layout) {
    return layout.offsetFieldBytes == 2 ? ReadU16(context) : ReadU32(context);
}

bool ReadSignature(DecoderContext& context) {
    for (int i = 0; i < kSignatureLetters; ++i) {
        context.signature[i] = ReadU8(context);
        if (context.signature[i] != static_cast<std::uint8_t>(kSignature[i])) return false;
    }
    for (int i = kSignatureLetters; i < 8; ++i) context.signature[i] = ReadU8(context);
    return IsReadableVersion(context.signature[kOffsetVersionMajor],
                             context.signature[kOffsetVersionMinor]);
}

void ReadBandTables(DecoderContext& context, const HeaderLayout& layout) {
    const int bands = BandCount(context.levels);
    // Stored band by band, with the channels interleaved inside each band.
    for (int band = 0; band < bands; ++band) {
        for (ChannelParams& channel : context.channels) {
            channel.posScaleNum[band] = ReadS16(context);
            channel.negScaleNum[band] = ReadS16(context);
        }
    }
    for (ChannelParams& channel : context.channels) {
        channel.restartOffset = static_cast<std::int32_t>(ReadOffsetField(context, layout));
    }
    for (ChannelParams& channel : context.channels) channel.sampleOffset = ReadS16(context);
    for (int band = 0; band < bands; ++band) {
        for (ChannelParams& channel : context.channels) channel.scaleDen[band] = ReadS16(context);
    }
}

bool ReadFileHeaderFields(DecoderContext& context) {
    if (!ReadSignature(context)) return false;
    const HeaderLayout& layout = HeaderLayoutFor(MinorVersion(context));

    // These come before the level count that limits them, so they wait here until it is known.
    std::int32_t omittedLevels[kChannelCount];
    for (std::int32_t& omitted : omittedLevels) omitted = ReadS16(context);
    context.headerLength = ReadU16(context);
    // Sign-extended as the format defines them; values above 32767 are refused below.
    context.width = static_cast<std::uint32_t>(std::int32_t{ReadS16(context)});
    context.height = static_cast<std::uint32_t>(std::int32_t{ReadS16(context)});
    context.reservedWord = ReadS16(context);
    for (ChannelParams& channel : context.channels) {
        channel.nextOffset = ReadOffsetField(context, layout);
    }
    context.colourType = static_cast<std::int16_t>(ReadU16(context));
    context.levels = ReadU16(context);
    // Must come before ReadBandTables: the level count is read from the file and decides how many
    // entries are written to each scale array.
    if (!IsSupportedGeometry(context.width, context.height, context.levels)) return false;

    ReadBandTables(context, layout);
    if (layout.hasExtension) {
        context.extensionLength = ReadU16(context);
        context.cursor += context.extensionLength;
    }
    for (int c = 0; c < kChannelCount; ++c) {
        context.channels[c].omittedLevels =
            std::clamp<std::int32_t>(omittedLevels[c], 0, context.levels);
    }
    // A non-zero header length overrides the position after the extension: 200 puts the symbol
    // table at 8 + 200 = 208.
    if (context.headerLength != 0) context.cursor = kHeaderLengthBase + context.headerLength;
    return true;
}

void ReadSymbolTable(DecoderContext& context) {
    // One byte, so at most 255 characters. They take symbols 1 to n and the end symbol is n + 1;
    // an empty table makes it 1.
    const int symbols = ReadU8(context);
    context.symbolCount = symbols;
    context.modelSymbols = symbols + 1;
    context.endSymbol = symbols + 1;
    for (int i = 0; i < symbols; ++i) context.symbolValues[i] = ReadU8(context);
}

}  // namespace

bool ReadChannelHeader(DecoderContext& context, Channel channel) {
    if (ChannelIndex(channel) == 0 && !ReadFileHeaderFields(context)) return false;
    ComputePaddedSize(context);
    // Only grey images have 8 bits; an unknown colour type is shown as colour, as the header
    // check announces.
    context.bitsPerPixel = context.colourType == kColourTypeGrey ? 8 : 24;
    ComputeRowSizes(context);
    ReadSymbolTable(context);
    return true;
}

}  // namespace kvr
