/*
 * Builds a file in two header writes: the first only measures the header, whose size does not
 * depend on the offset values, and the second carries the offsets worked out in between. The
 * header's shape is checked before any block is placed, the offsets once they are known. The
 * output vector is assigned only after both checks pass, so a refused file leaves it untouched.
 */
#include "encoder/file_assembly.h"

#include <string>

namespace kvr::encoder {

namespace {

constexpr std::uint32_t kLargestShortOffset = 0xFFFF;

Status CheckHeaderShape(const FileHeader& header, std::size_t headerBytes) {
    if (!header.extension.empty() && !HeaderLayoutFor(header.minorVersion).hasExtension)
        return Status::Error("only version 2.5 files carry an extension block");
    if (header.extension.size() > 0xFFFF)
        return Status::Error("an extension block holds at most 65535 bytes");
    // Equality passes: the first block then starts right at the header's end, with no gap.
    if (header.headerLength != 0 &&
        std::size_t{kHeaderLengthBase} + header.headerLength < headerBytes) {
        return Status::Error("a header length of " + std::to_string(header.headerLength) +
                             " does not reach past the header's " + std::to_string(headerBytes) +
                             " bytes");
    }
    return Status::Ok();
}

// Places the blocks from `start` on and records their offsets in the header.
std::size_t PlaceBlocks(FileHeader& header, const std::vector<CodedChannel>& channels,
                        std::size_t start) {
    std::size_t position = start;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        // With start 100, a block of 50 bytes and a restart of 20 give restartOffset 150 and
        // nextOffset 170, counted from the file's first byte.
        position += channels[c].block.size();
        if (!channels[c].restart.empty()) {
            header.channels[c].restartOffset = static_cast<std::uint32_t>(position);
            position += channels[c].restart.size();
        }
        // The last channel has no successor, so its nextOffset stays as the caller passed it, 0 by
        // default.
        if (c + 1 < channels.size())
            header.channels[c].nextOffset = static_cast<std::uint32_t>(position);
    }
    return position;
}

// Needs the offsets from PlaceBlocks. The last segment may itself run past 65535, since only where
// segments begin is recorded, not where the file ends.
Status CheckOffsetsFit(const FileHeader& header) {
    if (HeaderLayoutFor(header.minorVersion).offsetFieldBytes != 2) return Status::Ok();
    for (const ChannelHeader& channel : header.channels) {
        if (channel.nextOffset > kLargestShortOffset ||
            channel.restartOffset > kLargestShortOffset) {
            return Status::Error(
                "the picture's coded data reaches past the 65535 bytes that a version 2.3 "
                "file can point into; choose version 2.4 or 2.5, or a smaller size");
        }
    }
    return Status::Ok();
}

}  // namespace

Status AssembleFile(FileHeader header, const std::vector<CodedChannel>& channels,
                    std::vector<std::uint8_t>& file) {
    const std::size_t headerBytes = WriteFileHeader(header).size();
    KVR_RETURN_IF_ERROR(CheckHeaderShape(header, headerBytes));
    const std::size_t start = header.headerLength != 0
                                  ? kHeaderLengthBase + std::size_t{header.headerLength}
                                  : headerBytes;
    const std::size_t end = PlaceBlocks(header, channels, start);
    KVR_RETURN_IF_ERROR(CheckOffsetsFit(header));
    file = WriteFileHeader(header);
    // Cuts nothing off, because CheckHeaderShape has refused any start inside the header.
    file.resize(start, 0);
    file.reserve(end);
    // The order must match PlaceBlocks, or the recorded offsets point at the wrong bytes.
    for (const CodedChannel& channel : channels) {
        file.insert(file.end(), channel.block.begin(), channel.block.end());
        file.insert(file.end(), channel.restart.begin(), channel.restart.end());
    }
    return Status::Ok();
}

}  // namespace kvr::encoder
