#include "host/image_delivery.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "classlib/gdi_classes.h"
#include "host/file_header.h"
#include "host/image_loader.h"
#include "host/window_side.h"
#include "kvr/kvr.h"
#include "platform/memory_blocks.h"
#include "render/packed_bitmap.h"
#include "render/palette_tables.h"

namespace kvr {

namespace {

// Decoding reads zeros beyond the file and needs room for the bitmap's header and colour table
// in front of the pixels.
constexpr std::size_t kFileMargin = 2048;
constexpr std::size_t kBitmapMargin = 4096;

void Warn(const char* text) {
    MessageBoxA(nullptr, text, "Warning!", MB_OK | MB_ICONWARNING);
}

void Release(std::uint8_t*& block) {
    FreeBlock(block);
    block = nullptr;
}

void ReleaseBuffers(PluginInstance& record) {
    Release(record.compressedData);
    Release(record.bitmap);
}

bool ObtainBuffers(PluginInstance& record) {
    record.compressedData = static_cast<std::uint8_t*>(
        AllocZeroed(static_cast<std::size_t>(record.fileSize) + kFileMargin));
    if (record.compressedData != nullptr) {
        record.bitmap = static_cast<std::uint8_t*>(
            AllocZeroed(static_cast<std::size_t>(record.bitmapSize) + kBitmapMargin));
    }
    if (record.bitmap != nullptr) return true;
    ReleaseBuffers(record);
    return false;
}

// A picture beyond the pixel limit is a valid file, and the user is told what keeps it out.
void WarnTooManyPixels(const HeaderFacts& facts) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The image is too large to decompress: %u x %u pixels, more than %llu.",
                  facts.width, facts.height, static_cast<unsigned long long>(MaxPixels()));
    Warn(text);
}

// Takes the header's facts into the record, or shows why the file is refused.
bool TakeHeader(PluginInstance& record, HeaderVerdict verdict, const HeaderFacts& facts) {
    if (verdict == HeaderVerdict::TooManyPixels) WarnTooManyPixels(facts);
    if (verdict == HeaderVerdict::NotAnImage) Warn("This is not a valid image file.");
    if (verdict != HeaderVerdict::Accepted) return false;
    record.fileSize = facts.fileSize;
    record.bitmapSize = facts.pixelArrayBytes;
    record.originalBpp = facts.bitsPerPixel;
    return true;
}

bool ObtainColorTable(PluginInstance& record) {
    record.colorTable = static_cast<std::uint8_t*>(AllocZeroed(kPaletteBytes));
    if (record.colorTable == nullptr) return false;
    std::copy(fixedPalette.begin(), fixedPalette.end(), record.colorTable);
    return true;
}

}  // namespace

void ReleaseImage(PluginInstance& record) {
    record.imageComplete = 0;
    if (record.palette != nullptr) {
        if (currentPalette == record.palette) currentPalette = nullptr;
        delete record.palette;
        record.palette = nullptr;
    }
    ReleaseBuffers(record);
    Release(record.colorTable);
}

namespace {

// Where the delivered bytes come from: the cache file, read into the record's buffer by the
// load, or the bytes of the stream, copied into it.
struct Delivered {
    const char* fileName;
    const std::uint8_t* bytes;
    std::size_t size;
};

std::int16_t LoadInto(PluginInstance& record, const Delivered& delivered, HWND drawInto) {
    if (delivered.fileName != nullptr) {
        return LoadImageFile(delivered.fileName, record.compressedData, record.bitmap,
                             record.colorTable, record.originalBpp, record.dither, drawInto);
    }
    std::copy_n(delivered.bytes, delivered.size, record.compressedData);
    return LoadImageBytes(record.compressedData, delivered.size, record.bitmap, record.colorTable,
                          record.originalBpp, record.dither, drawInto);
}

bool Deliver(PluginInstance& record, const Delivered& delivered, HWND drawInto) {
    // A second delivery replaces the first image: nothing of it may be left behind.
    ReleaseImage(record);
    HeaderFacts facts;
    const HeaderVerdict verdict = delivered.fileName != nullptr
                                      ? ExamineFileHeader(delivered.fileName, facts)
                                      : ExamineHeaderBytes(delivered.bytes, delivered.size, facts);
    if (!TakeHeader(record, verdict, facts)) return false;
    const auto fileSize = static_cast<std::uint32_t>(record.fileSize);
    const auto bitmapSize = static_cast<std::uint32_t>(record.bitmapSize);
    record.compressionRatio = fileSize == 0 ? 0.0 : static_cast<double>(bitmapSize) / fileSize;
    if (!ObtainBuffers(record)) {
        Warn("There is not enough free memory to decompress file.");
        return false;
    }

    const HCURSOR previousCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // Grey images are never dithered, and the report of one says so; the next image is
    // dithered again as the EMBED asks.
    record.dither = record.originalBpp == 8 ? 0 : record.embedDither;
    if (record.colormap && !ObtainColorTable(record)) {
        SetCursor(previousCursor);
        ReleaseBuffers(record);
        Warn("There is not enough free memory to decompress file.");
        return false;
    }
    const std::int16_t result = LoadInto(record, delivered, drawInto);
    SetCursor(previousCursor);
    if (result != 0) {
        ReleaseBuffers(record);
        Warn("Decompression failed, possibly low on memory.");
        return false;
    }

    if (BitmapBitCount(record.bitmap) == 8) {
        record.palette = CreateImagePalette(record.bitmap);
        currentPalette = record.palette;
    }
    return true;
}

}  // namespace

void ReleaseStreamedBytes(PluginInstance& record) {
    kvr_decoder_destroy(record.streamed);
    record.streamed = nullptr;
}

bool LoadDeliveredFile(PluginInstance& record, const char* fileName, HWND drawInto) {
    return Deliver(record, {fileName, nullptr, 0}, drawInto);
}

bool LoadDeliveredBytes(PluginInstance& record, const std::uint8_t* bytes, std::size_t size,
                        HWND drawInto) {
    return Deliver(record, {nullptr, bytes, size}, drawInto);
}

}  // namespace kvr
