#include "tools/decode_steps.h"

#include <algorithm>

#include "codec/file_header.h"
#include "codec/global_memory.h"
#include "codec/image_loader.h"
#include "platform/win_api.h"
#include "render/palette_tables.h"

namespace kvrtool {

namespace {

// The margins beyond the file and the pixel array that decoding relies on.
constexpr std::size_t kFileMargin = 2048;
constexpr std::size_t kBitmapMargin = 4096;

void Warn(const char* text) {
    MessageBoxA(nullptr, text, "Warning!", MB_OK | MB_ICONWARNING);
}

}  // namespace

DecodedFile::~DecodedFile() {
    FreeBlock(bitmap);
    FreeBlock(compressedData);
    FreeBlock(colorTable);
}

bool DecodeFile(const char* fileName, const DecodeOptions& options, DecodedFile& out) {
    if (ReadFileHeader(fileName, &out.fileSize, &out.bitmapSize, &out.originalBpp) == 0) {
        Warn("This is not a valid image file.");
        return false;
    }
    out.compressedData = static_cast<std::uint8_t*>(
        AllocZeroed(static_cast<std::size_t>(out.fileSize) + kFileMargin));
    if (out.compressedData != nullptr) {
        out.bitmap = static_cast<std::uint8_t*>(
            AllocZeroed(static_cast<std::size_t>(out.bitmapSize) + kBitmapMargin));
    }
    if (options.colormap && out.bitmap != nullptr) {
        out.colorTable = static_cast<std::uint8_t*>(AllocZeroed(kPaletteBytes));
        if (out.colorTable != nullptr)
            std::copy(fixedPalette.begin(), fixedPalette.end(), out.colorTable);
    }
    if (out.bitmap == nullptr || (options.colormap && out.colorTable == nullptr)) {
        Warn("There is not enough free memory to decompress file.");
        return false;
    }
    // Grey images are never dithered.
    const bool dither = options.dither && out.originalBpp != 8;
    if (LoadImageFile(fileName, out.compressedData, out.bitmap, out.colorTable, out.originalBpp,
                      dither, nullptr) != 0) {
        Warn("Decompression failed, possibly low on memory.");
        return false;
    }
    return true;
}

}  // namespace kvrtool
