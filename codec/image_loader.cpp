/*
 * Loads one image file into buffers the caller has already allocated, leaving a finished bitmap
 * with header, colours and pixels. The screen and file depths first settle the palette and the
 * output depth; then the file is read, checked against the buffers and decoded through three
 * temporary planes. One DecoderContext carries the state between these steps, and LoadResources
 * frees what the load itself acquired. Failures before decoding return 1; after that the result is
 * DecodeImage's own.
 */
#include "codec/image_loader.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "codec/byte_clamp_table.h"
#include "codec/decode_driver.h"
#include "codec/decoder_context.h"
#include "codec/display_depth.h"
#include "codec/file_header.h"
#include "codec/file_pieces.h"
#include "codec/global_memory.h"
#include "codec/image_geometry.h"
#include "render/packed_bitmap.h"
#include "render/palette_tables.h"

namespace {

constexpr std::size_t kDrawInfoBytes = kInfoHeaderBytes + kColourTableBytes;

// What one load holds besides the caller's buffers; all of it is released on every way out.
class LoadResources {
  public:
    explicit LoadResources(DecoderContext& context) : context_(context) {}
    // The context's palette is not freed through the context, since it may be the caller's; just
    // the palette made here is. The planes and drawInfo belong to the load although the context
    // holds their pointers.
    ~LoadResources() {
        if (file != nullptr) std::fclose(file);
        FreeBlock(ownPalette);
        FreeBlock(context_.drawInfo);
        FreePlanes();
    }
    LoadResources(const LoadResources&) = delete;
    LoadResources& operator=(const LoadResources&) = delete;

    // Needs paddedArea, so ComputePaddedSize must run first. If a later plane cannot be had, the
    // earlier ones stay in the context for the destructor to free.
    bool AllocPlanes() {
        const std::size_t bytes =
            static_cast<std::size_t>(context_.paddedArea) * sizeof(std::int16_t);
        for (std::int16_t** plane : {&context_.planeY, &context_.planeI, &context_.planeQ}) {
            *plane = static_cast<std::int16_t*>(AllocZeroed(bytes));
            if (*plane == nullptr) return false;
        }
        return true;
    }

    // Clearing each pointer lets this run once right after decoding and again in the destructor
    // without freeing a block twice.
    void FreePlanes() {
        for (std::int16_t** plane : {&context_.planeY, &context_.planeI, &context_.planeQ}) {
            FreeBlock(*plane);
            *plane = nullptr;
        }
    }

    std::FILE* file = nullptr;
    std::uint8_t* ownPalette = nullptr;

  private:
    DecoderContext& context_;
};

// The drawing colours: the handed-in palette where 8-bit output is mapped onto it, otherwise
// the grey ramp.
void FillDrawColours(std::uint8_t* drawInfo, const std::uint8_t* palette) {
    // Palette entries are 3 bytes and colour table entries 4, so entry 2 moves from bytes 6-8 to
    // bytes 8-10 of the table, its channel order kept and its fourth byte zero.
    std::uint8_t* entry = drawInfo + kInfoHeaderBytes;
    for (int i = 0; i < kPaletteEntries; ++i, entry += 4) {
        for (int c = 0; c < 3; ++c) {
            entry[c] = palette != nullptr ? palette[3 * i + c] : static_cast<std::uint8_t>(i);
        }
        entry[3] = 0;
    }
}

void CopyPaletteToColourTable(const std::uint8_t* palette, std::uint8_t* bitmap) {
    std::uint8_t* entry = bitmap + kInfoHeaderBytes;
    for (int i = 0; i < kPaletteEntries; ++i, entry += 4) {
        std::copy_n(palette + 3 * i, 3, entry);
        entry[3] = 0;
    }
}

// Reads the whole file into the buffer, refusing a file that no longer fits it (it may have
// grown since its header was read).
bool ReadWholeFile(const char* fileName, std::uint8_t* buffer, DecoderContext& context,
                   LoadResources& held) {
    // The handle goes straight into the holder, so the early returns below need not close it.
    held.file = std::fopen(fileName, "rb");
    if (held.file == nullptr) return false;
    if (std::fseek(held.file, 0, SEEK_END) != 0) return false;
    const long length = std::ftell(held.file);
    if (length < 0 || std::fseek(held.file, 0, SEEK_SET) != 0) return false;
    const std::size_t bytes = static_cast<std::size_t>(length);
    // The limit is the block's real size, tested before any byte is read. BlockSize gives 0 for a
    // pointer that owns no block, so such a buffer accepts no file with content.
    if (bytes > BlockSize(buffer) || !ReadInPieces(held.file, buffer, bytes)) return false;
    std::fclose(held.file);
    // Cleared so that the destructor does not close the file a second time.
    held.file = nullptr;
    context.fileLength = bytes;
    return true;
}

// The file in memory must still be the image whose depth and size the caller's buffers were
// made for.
bool FitsCallerBuffers(const DecoderContext& context, std::int16_t fileBitsPerPixel,
                       const std::uint8_t* bitmap) {
    // The space needed is the header part in front of outputBits plus the padded rows, so
    // outputBits must be set before this call. Rows count at the file's depth even when the output
    // is 8-bit: a 5 x 3 colour image needs 48 bytes after the header part.
    const std::uint64_t pixelsEnd =
        static_cast<std::uint64_t>(context.outputBits - bitmap) +
        PixelArrayBytes(context.width, context.height,
                        static_cast<std::uint32_t>(context.bitsPerPixel));
    return context.bitsPerPixel == fileBitsPerPixel && pixelsEnd <= BlockSize(bitmap);
}

}  // namespace

std::int16_t LoadImageFile(const char* fileName, std::uint8_t* fileBuffer,
                           std::uint8_t* bitmapBuffer, std::uint8_t* palette,
                           std::int16_t fileBitsPerPixel, std::int32_t dither, HWND window) {
    DecoderContext context{};
    context.outputInfo = bitmapBuffer;
    context.fileData = fileBuffer;
    context.window = window;
    const int display = ScreenBitsPerPixel();
    context.displayBitsPerPixel = static_cast<std::int16_t>(display);
    // Only a display deeper than kTrueColourBits turns off the palette and dithering; one at
    // exactly that depth still uses a palette that was handed in.
    if (display > kTrueColourBits) {
        context.usePalette = 0;
        dither = 0;
    } else {
        context.usePalette = palette != nullptr;
    }

    // Declared after the context, so it is destroyed first and its destructor can still read the
    // context's pointers.
    LoadResources held(context);
    // The exact opposite of trueColourOutput below: the output is 8-bit if either the file or the
    // screen calls for it.
    const bool eightBitOutput = fileBitsPerPixel == 8 || display < kTrueColourBits;
    if (context.usePalette == 0 && eightBitOutput) {
        // Without it an 8-bit bitmap would be left with no colours, so it is required.
        held.ownPalette = static_cast<std::uint8_t*>(AllocZeroed(kPaletteBytes));
        if (held.ownPalette == nullptr) return 1;
        context.palette = held.ownPalette;
    } else {
        context.palette = palette;
    }
    BuildByteClampTable();
    if (bitmapBuffer == nullptr || fileBuffer == nullptr) return 1;

    context.drawInfo = static_cast<std::uint8_t*>(AllocFixed(kDrawInfoBytes));
    if (context.drawInfo == nullptr) return 1;
    const bool drawWithPalette = context.usePalette != 0 && eightBitOutput;
    FillDrawColours(context.drawInfo, drawWithPalette ? context.palette : nullptr);

    const bool trueColourFile = fileBitsPerPixel != 8;
    const bool trueColourOutput = display >= kTrueColourBits && trueColourFile;
    WriteInfoHeader(bitmapBuffer, trueColourOutput ? 24 : 8);
    // True colour pixels start right after the info header; 8-bit pixels leave room for the colour
    // table, which is filled in after decoding.
    context.outputBits = bitmapBuffer + (trueColourOutput ? kInfoHeaderBytes : kDrawInfoBytes);

    if (!ReadWholeFile(fileName, fileBuffer, context, held)) return 1;
    if (CheckFileHeader(fileBuffer, context) == 0) {
        MessageBoxA(nullptr, "Image Info failed", "testing", MB_OK);
        return 1;
    }
    if (!FitsCallerBuffers(context, fileBitsPerPixel, bitmapBuffer)) return 1;
    // The sizes come from the header just checked, and AllocPlanes takes its byte count from the
    // padded area.
    ComputePaddedSize(context);
    ComputeRowSizes(context);
    if (!held.AllocPlanes()) return 1;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::int16_t result = DecodeImage(context, &width, &height, dither);
    held.FreePlanes();
    // The size and the colours are written whatever DecodeImage returned, so the caller must go by
    // the result and not by the header.
    SetBitmapSize(bitmapBuffer, static_cast<std::int32_t>(width),
                  static_cast<std::int32_t>(height));
    if (!trueColourOutput && context.palette != nullptr) {
        CopyPaletteToColourTable(context.palette, bitmapBuffer);
    }
    return result;
}
