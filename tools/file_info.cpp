#include "tools/file_info.h"

#include <fstream>
#include <iterator>

#include "codec/channel_header.h"
#include "codec/decoder_context.h"

namespace kvrtool {

namespace {

const char* ColourTypeName(int colourType) {
    switch (colourType) {
        case kColourTypeColour:
            return "colour";
        case kColourTypeGrey:
            return "grey";
        default:
            return "unknown";
    }
}

// The channel's layout once its symbol table has just been read.
ChannelInfo LayoutAfterTable(const DecoderContext& context, char letter) {
    const ChannelParams& channel = context.channels[ChannelIndex(letter)];
    const std::uint64_t tableStart =
        context.cursor - 1 - static_cast<std::uint64_t>(context.symbolCount);
    return {static_cast<char>(letter - 'a' + 'A'),
            channel.omittedLevels,
            context.symbolCount,
            tableStart,
            context.cursor,
            channel.nextOffset,
            channel.restartOffset,
            channel.sampleOffset};
}

}  // namespace

bool ReadFileInfo(const std::string& fileName, FileInfo& info) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    DecoderContext context{};
    context.fileData = bytes.data();
    context.fileLength = bytes.size();
    if (ReadChannelHeader(context, 'y') != 0) return false;

    info.version = {'2', '.', static_cast<char>(MinorVersion(context))};
    info.coded = context.signature[kOffsetCodingMark] == kCodingMark;
    info.fileSize = bytes.size();
    info.width = context.width;
    info.height = context.height;
    info.colourType = context.colourType;
    info.levels = context.levels;
    info.headerLength = context.headerLength;
    info.extensionLength = context.extensionLength;
    info.reservedWord = context.reservedWord;

    info.channels = {LayoutAfterTable(context, 'y')};
    if (context.colourType != kColourTypeColour) return true;
    for (char letter : {'i', 'q'}) {
        // Without coded data, each table follows the one before it.
        if (info.coded) context.cursor = info.channels.back().nextOffset;
        // The I and Q tables are read wherever the cursor stands; that cannot fail.
        (void)ReadChannelHeader(context, letter);
        info.channels.push_back(LayoutAfterTable(context, letter));
    }
    return true;
}

void PrintFileInfo(const FileInfo& info, std::FILE* out) {
    std::fprintf(out, "version           %s%s\n", info.version.c_str(),
                 info.coded ? "" : " (no coded coefficients)");
    std::fprintf(out, "file size         %llu bytes\n",
                 static_cast<unsigned long long>(info.fileSize));
    std::fprintf(out, "image size        %u x %u\n", info.width, info.height);
    std::fprintf(out, "colour type       %d (%s)\n", info.colourType,
                 ColourTypeName(info.colourType));
    std::fprintf(out, "levels            %d\n", info.levels);
    std::fprintf(out, "header length     %u\n", info.headerLength);
    std::fprintf(out, "extension         %u bytes\n", info.extensionLength);
    std::fprintf(out, "reserved word     %d\n", info.reservedWord);
    for (const ChannelInfo& c : info.channels) {
        std::fprintf(out,
                     "channel %c         omitted levels %d, %d symbols, table at %llu, data at "
                     "%llu, next block at %u, sample offset %d, ",
                     c.letter, c.omittedLevels, c.symbolCount,
                     static_cast<unsigned long long>(c.blockOffset),
                     static_cast<unsigned long long>(c.codedOffset), c.nextOffset, c.sampleOffset);
        if (c.restartOffset > 0) {
            std::fprintf(out, "restart segment at %d\n", c.restartOffset);
        } else {
            std::fprintf(out, "no restart segment\n");
        }
    }
}

void PrintFileInfoJson(const FileInfo& info, std::FILE* out) {
    std::fprintf(out,
                 "{\"version\": \"%s\", \"coded\": %s, \"fileSize\": %llu, \"width\": %u, "
                 "\"height\": %u, \"colourType\": %d, \"levels\": %d, \"headerLength\": %u, "
                 "\"extensionLength\": %u, \"reservedWord\": %d, \"channels\": [",
                 info.version.c_str(), info.coded ? "true" : "false",
                 static_cast<unsigned long long>(info.fileSize), info.width, info.height,
                 info.colourType, info.levels, info.headerLength, info.extensionLength,
                 info.reservedWord);
    for (std::size_t i = 0; i < info.channels.size(); ++i) {
        const ChannelInfo& c = info.channels[i];
        std::fprintf(out,
                     "%s{\"channel\": \"%c\", \"omittedLevels\": %d, \"symbolCount\": %d, "
                     "\"tableOffset\": %llu, \"dataOffset\": %llu, \"nextOffset\": %u, "
                     "\"restartOffset\": %d, \"sampleOffset\": %d}",
                     i == 0 ? "" : ", ", c.letter, c.omittedLevels, c.symbolCount,
                     static_cast<unsigned long long>(c.blockOffset),
                     static_cast<unsigned long long>(c.codedOffset), c.nextOffset, c.restartOffset,
                     c.sampleOffset);
    }
    std::fprintf(out, "]}\n");
}

}  // namespace kvrtool
