// The steps by which the plug-in turns a delivered file into the image it shows, run without a
// window: the header read, the buffers with their margins, the fixed palette when asked for,
// and the load, with the plug-in's messages.
#pragma once

#include <cstdint>

namespace kvrtool {

struct DecodeOptions {
    bool dither = true;
    bool colormap = true;
};

// The delivered image: the packed bitmap and the compressed file's bytes, each a block of
// global memory owned by this object.
class DecodedFile {
  public:
    DecodedFile() = default;
    ~DecodedFile();
    DecodedFile(const DecodedFile&) = delete;
    DecodedFile& operator=(const DecodedFile&) = delete;

    std::int32_t fileSize = 0;
    std::int32_t bitmapSize = 0;
    std::int16_t originalBpp = 0;
    std::uint8_t* bitmap = nullptr;
    std::uint8_t* compressedData = nullptr;
    std::uint8_t* colorTable = nullptr;
};

// True when the file was decoded into `out`; otherwise the plug-in's message has been shown.
bool DecodeFile(const char* fileName, const DecodeOptions& options, DecodedFile& out);

}  // namespace kvrtool
