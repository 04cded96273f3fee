// What `kvr info` reports of a compressed file: its header and the layout of its channels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/status.h"

namespace kvr::tool {

struct ChannelInfo {
    char letter;
    int omittedLevels;
    int symbolCount;
    std::uint64_t blockOffset;  // where the channel's symbol table starts
    std::uint64_t codedOffset;  // where its coded data starts
    std::uint32_t nextOffset;
    std::int32_t restartOffset;  // 0 when the channel has no second segment
    int sampleOffset;
};

struct FileInfo {
    std::string name;     // the file's name as given, "-" for standard input
    std::string version;  // "2.3", "2.4" or "2.5"
    bool coded;           // the channel blocks carry coded coefficients
    std::uint64_t fileSize;
    std::uint32_t width;
    std::uint32_t height;
    int colourType;
    int levels;
    unsigned headerLength;
    unsigned extensionLength;
    std::int32_t reservedWord;
    std::vector<ChannelInfo> channels;  // Y, and I and Q for colour images
};

// The facts of a file in memory; the library's reason when it is no image the decoder reads.
Status FileInfoOf(const std::vector<std::uint8_t>& bytes, FileInfo& info);

// False when the file cannot be read or is not an image the decoder reads.
bool ReadFileInfo(const std::string& fileName, FileInfo& info);

void PrintFileInfo(const FileInfo& info, std::FILE* out);
void PrintFileInfoJson(const FileInfo& info, std::FILE* out);

}  // namespace kvr::tool
