#include "host/image_loader.h"

#include <cstdio>
#include <memory>

#include "codec/format.h"
#include "codec/header_check.h"
#include "codec/little_endian.h"
#include "host/file_header.h"
#include "host/screen_depth.h"
#include "host/window_side.h"
#include "kvr/kvr.h"
#include "libkvr/decoder_handle.h"
#include "platform/memory_blocks.h"
#include "render/display_depth.h"
#include "support/file_pieces.h"

namespace kvr {

namespace {

class OpenFile {
  public:
    explicit OpenFile(const char* name) : file_(std::fopen(name, "rb")) {}
    ~OpenFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    std::FILE* get() const { return file_; }

  private:
    std::FILE* file_;
};

// Reads the whole file into the buffer, refusing a file that no longer fits it (it may have
// grown since its header was read).
bool ReadWholeFile(const char* fileName, std::uint8_t* buffer, std::size_t& length) {
    const OpenFile file(fileName);
    if (file.get() == nullptr || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long end = std::ftell(file.get());
    if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    length = static_cast<std::size_t>(end);
    return length <= BlockSize(buffer) && ReadInPieces(file.get(), buffer, length);
}

// The colour type as the header check reads it, announced when it is unknown; 0 when the
// file has no readable signature.
std::int16_t AnnounceColourType(const std::uint8_t* file, std::size_t length) {
    if (!HasReadableSignature(file, length)) return 0;
    const HeaderLayout& layout = HeaderLayoutFor(file[kOffsetVersionMinor]);
    const std::size_t at = static_cast<std::size_t>(layout.colourTypeOffset);
    const std::uint8_t low = at < length ? file[at] : 0;
    const std::uint8_t high = at + 1 < length ? file[at + 1] : 0;
    return AnnouncedBitsPerPixel(low | high << 8);
}

int DrawLevel(void* painter, const kvr_frame* frame) {
    static_cast<LevelPainter*>(painter)->Draw(*frame);
    return 0;
}

// Grey levels are drawn through the grey ramp unless they are mapped onto the fixed palette;
// colour levels on palette displays through the colours they were mapped onto.
bool DrawingRealizesPalette(bool grey, bool mappedOntoPalette, int display) {
    return grey ? !mappedOntoPalette : IsPaletteDisplay(display);
}

bool Configure(kvr_decoder* decoder, int display, std::int32_t dither, bool colormap,
               std::uint8_t* bitmapBuffer) {
    return kvr_decoder_set_display_depth(decoder, display) == KVR_OK &&
           kvr_decoder_set_dither(decoder, dither != 0) == KVR_OK &&
           kvr_decoder_set_colormap(decoder, colormap) == KVR_OK &&
           kvr_decoder_set_max_pixels(decoder, MaxPixels()) == KVR_OK &&
           kvr_decoder_set_bitmap_buffer(decoder, bitmapBuffer, BlockSize(bitmapBuffer)) == KVR_OK;
}

}  // namespace

std::int16_t LoadImageBytes(std::uint8_t* fileBuffer, std::size_t length,
                            std::uint8_t* bitmapBuffer, std::uint8_t* palette,
                            std::int16_t fileBitsPerPixel, std::int32_t dither, HWND window) {
    const DecoderHandle decoder = NewDecoder();
    if (decoder.get() == nullptr || bitmapBuffer == nullptr || fileBuffer == nullptr) return 1;
    const int display = ScreenBitsPerPixel();
    const bool colormap = palette != nullptr;
    if (!Configure(decoder.get(), display, dither, colormap, bitmapBuffer)) return 1;

    const std::int16_t bitsPerPixel = AnnounceColourType(fileBuffer, length);
    std::size_t capacity = 0;
    if (kvr_decoder_set_input(decoder.get(), fileBuffer, length) != KVR_OK ||
        kvr_decoder_bitmap_capacity(decoder.get(), &capacity) != KVR_OK) {
        MessageBoxA(nullptr, "Image Info failed", "testing", MB_OK);
        return 1;
    }
    // The file in memory must still be the image whose depth the caller's buffers were made for.
    if (bitsPerPixel != fileBitsPerPixel) return 1;

    std::unique_ptr<LevelPainter> painter;
    if (window != nullptr) {
        const bool grey = bitsPerPixel == 8;
        painter = NewLevelPainter(
            window, DrawingRealizesPalette(grey, colormap && !IgnoresColourMap(display), display));
    }
    if (painter != nullptr &&
        kvr_decoder_set_level_hook(decoder.get(), DrawLevel, painter.get()) != KVR_OK)
        return 1;
    return kvr_decoder_decode(decoder.get()) == KVR_OK ? 0 : 1;
}

std::int16_t LoadImageFile(const char* fileName, std::uint8_t* fileBuffer,
                           std::uint8_t* bitmapBuffer, std::uint8_t* palette,
                           std::int16_t fileBitsPerPixel, std::int32_t dither, HWND window) {
    std::size_t length = 0;
    if (bitmapBuffer == nullptr || fileBuffer == nullptr ||
        !ReadWholeFile(fileName, fileBuffer, length))
        return 1;
    return LoadImageBytes(fileBuffer, length, bitmapBuffer, palette, fileBitsPerPixel, dither,
                          window);
}

}  // namespace kvr
