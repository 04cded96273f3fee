/*
 * Reads the header facts of a compressed file through the library's C interface and prints them as
 * aligned text or as one line of JSON. ReadFileInfo loads the bytes and sets the name, then
 * FileInfoOf asks the library and copies its plain struct into a FileInfo, which both printers
 * take unchanged. A caller that starts from bytes in memory has to set the name itself, as
 * FileInfoOf leaves it alone.
 */
#include "tools/file_info.h"

#include <fstream>
#include <iterator>

#include "kvr/kvr.h"

namespace kvr::tool {

namespace {

// A value without a name is still printed by the caller as a number, here followed by "unknown".
const char* ColourTypeName(int colourType) {
    switch (colourType) {
        case KVR_COLOUR_TYPE_COLOUR:
            return "colour";
        case KVR_COLOUR_TYPE_GREY:
            return "grey";
        default:
            return "unknown";
    }
}

// The braces fill ChannelInfo by position, so this order must follow the order of its fields. Two
// names change on the way: table_offset becomes blockOffset and data_offset becomes codedOffset.
ChannelInfo ChannelOf(const kvr_channel_info& channel) {
    return {channel.name,           channel.omitted_levels, channel.symbol_count,
            channel.table_offset,   channel.data_offset,    channel.next_offset,
            channel.restart_offset, channel.sample_offset};
}

// The text as the inside of a JSON string.
std::string JsonText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up is negative and would pass the test for
        // control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            // Six characters and the closing zero need 7 bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Keeps only success or failure; a caller that wants the library's reason uses FileInfoOf. The
// name is set before the bytes are examined, so it is in place even when false is returned for a
// file that is no image.
bool ReadFileInfo(const std::string& fileName, FileInfo& info) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    info.name = fileName;
    return FileInfoOf(bytes, info).ok();
}

// On failure it returns before the first assignment, so info keeps what it held.
Status FileInfoOf(const std::vector<std::uint8_t>& bytes, FileInfo& info) {
    kvr_info facts{};
    const kvr_status status = kvr_read_info(bytes.data(), bytes.size(), &facts);
    if (status != KVR_OK) return Status::Error(kvr_status_string(status));
    info.version = std::to_string(facts.version_major) + "." + std::to_string(facts.version_minor);
    info.coded = facts.coded != 0;
    info.fileSize = facts.file_size;
    info.width = facts.width;
    info.height = facts.height;
    info.colourType = facts.colour_type;
    info.levels = facts.levels;
    info.headerLength = facts.header_length;
    info.extensionLength = facts.extension_length;
    info.reservedWord = facts.reserved_word;
    // A FileInfo may be reused for another file, whose channels must not be appended to the
    // earlier ones.
    info.channels.clear();
    for (int c = 0; c < facts.channel_count; ++c)
        info.channels.push_back(ChannelOf(facts.channels[c]));
    return Status::Ok();
}

void PrintFileInfo(const FileInfo& info, std::FILE* out) {
    std::fprintf(out, "version           %s%s\n", info.version.c_str(),
                 info.coded ? "" : " (no coded coefficients)");
    // The 64-bit types differ between platforms, so the value is cast to the type that %llu
    // expects.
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
        // Zero or less is reported in words here, whereas the JSON form gives the number itself.
        if (c.restartOffset > 0) {
            std::fprintf(out, "restart segment at %d\n", c.restartOffset);
        } else {
            std::fprintf(out, "no restart segment\n");
        }
    }
}

void PrintFileInfoJson(const FileInfo& info, std::FILE* out) {
    // The name alone is escaped, as it comes from outside; the version is built from two numbers
    // and a dot. The temporary string of JsonText lives until the call ends, so its pointer stays
    // valid while printing.
    std::fprintf(
        out,
        "{\"file\": \"%s\", \"version\": \"%s\", \"coded\": %s, \"fileSize\": %llu, \"width\": %u, "
        "\"height\": %u, \"colourType\": %d, \"levels\": %d, \"headerLength\": %u, "
        "\"extensionLength\": %u, \"reservedWord\": %d, \"channels\": [",
        JsonText(info.name).c_str(), info.version.c_str(), info.coded ? "true" : "false",
        static_cast<unsigned long long>(info.fileSize), info.width, info.height, info.colourType,
        info.levels, info.headerLength, info.extensionLength, info.reservedWord);
    for (std::size_t i = 0; i < info.channels.size(); ++i) {
        const ChannelInfo& c = info.channels[i];
        // The separator goes before each channel but the first, so no comma trails and an empty
        // list prints as [].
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

}  // namespace kvr::tool
