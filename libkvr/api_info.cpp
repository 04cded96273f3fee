// The facts of a file, read from its header and its channels' symbol tables.
#include <limits>

#include "codec/channel_header.h"
#include "codec/decoder_context.h"
#include "codec/header_check.h"
#include "kvr/kvr.h"

namespace kvr {
namespace {

// The channel's layout once its symbol table has just been read.
kvr_channel_info LayoutAfterTable(const DecoderContext& context, int index) {
    const ChannelParams& channel = context.channels[index];
    const std::uint64_t tableStart =
        context.cursor - 1 - static_cast<std::uint64_t>(context.symbolCount);
    return {"YIQ"[index],   channel.omittedLevels, context.symbolCount,   tableStart,
            context.cursor, channel.nextOffset,    channel.restartOffset, channel.sampleOffset};
}

}  // namespace
}  // namespace kvr

extern "C" kvr_status kvr_read_info(const void* data, size_t size, kvr_info* info) {
    if (info == nullptr || (data == nullptr && size != 0)) return KVR_ERROR_INVALID_ARGUMENT;
    *info = kvr_info{};
    kvr::DecoderContext context{};
    context.fileData = static_cast<const std::uint8_t*>(data);
    context.fileLength = size;
    const kvr_status header = kvr::CheckHeader(context, std::numeric_limits<std::uint64_t>::max());
    if (header == KVR_ERROR_TOO_MANY_PIXELS) {
        info->width = context.width;
        info->height = context.height;
    }
    if (header != KVR_OK) return header;
    if (!kvr::ReadChannelHeader(context, kvr::Channel::Y)) return KVR_ERROR_BAD_HEADER;
    // The facts are those of a whole header; a decode reads what a cut one lacks as zero.
    if (context.cursor > size) return KVR_ERROR_TRUNCATED;

    info->version_major = context.signature[kvr::kOffsetVersionMajor] - '0';
    info->version_minor = kvr::MinorVersion(context) - '0';
    info->coded = context.signature[kvr::kOffsetCodingMark] == kvr::kCodingMark;
    info->file_size = size;
    info->width = context.width;
    info->height = context.height;
    info->colour_type = context.colourType;
    info->bits_per_pixel =
        kvr::BitsPerPixelOfColourType(static_cast<std::uint16_t>(context.colourType));
    info->levels = context.levels;
    info->header_length = context.headerLength;
    info->extension_length = context.extensionLength;
    info->reserved_word = context.reservedWord;
    info->header_bytes = context.cursor;
    info->channels[0] = kvr::LayoutAfterTable(context, 0);
    info->channel_count = context.colourType == kvr::kColourTypeColour ? kvr::kChannelCount : 1;
    for (int c = 1; c < info->channel_count; ++c) {
        // Without coded data, each table follows the one before it.
        if (info->coded) context.cursor = info->channels[c - 1].next_offset;
        // The I and Q tables are read wherever the cursor stands; that cannot fail.
        (void)kvr::ReadChannelHeader(context, kvr::kChannels[c]);
        info->channels[c] = kvr::LayoutAfterTable(context, c);
    }
    return KVR_OK;
}
