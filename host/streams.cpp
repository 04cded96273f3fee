// Streams: the image arrives as a file in the host's cache and, piece by piece, through
// NPP_Write. The pieces are kept, so that a stream whose cache file the host could not keep
// still shows its picture; with a cache file, the file is what is decoded.
#include <chrono>

#include "host/image_delivery.h"
#include "host/plugin_callbacks.h"
#include "host/window_side.h"
#include "kvr/kvr.h"

namespace kvr {
namespace {

// The most a write may offer: the plug-in takes everything.
constexpr std::int32_t kWriteReadyBytes = 0x0FFFFFFF;

void Error(const char* text) {
    MessageBoxA(nullptr, text, "ERROR", MB_OK);
}

PluginInstance* RecordOf(NPP instance) {
    return instance == nullptr ? nullptr : static_cast<PluginInstance*>(instance->pdata);
}

std::size_t StreamedSize(const PluginInstance& record) {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    if (record.streamed == nullptr || kvr_decoder_input(record.streamed, &bytes, &size) != KVR_OK)
        return 0;
    return size;
}

// Every byte of the stream arrived through NPP_Write, in order.
bool StreamArrivedWhole(const PluginInstance& record, const NPStream& stream) {
    const std::size_t size = StreamedSize(record);
    return size > 0 && (stream.end == 0 || size == stream.end);
}

bool LoadStreamedBytes(PluginInstance& record, HWND drawInto) {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    return kvr_decoder_input(record.streamed, &bytes, &size) == KVR_OK &&
           LoadDeliveredBytes(record, bytes, size, drawInto);
}

}  // namespace
}  // namespace kvr

NPError NPP_NewStream(NPP instance, NPMIMEType, NPStream*, NPBool, std::uint16_t* streamType) {
    if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    kvr::PluginInstance* record = kvr::RecordOf(instance);
    if (record == nullptr) {
        kvr::Error("instance->pdatat is NULL: NewStream");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    if (streamType != nullptr) *streamType = NP_ASFILE;
    // Without room for the pieces only the cache file can show the picture.
    kvr::ReleaseStreamedBytes(*record);
    (void)kvr_decoder_create(&record->streamed);
    return NPERR_NO_ERROR;
}

std::int32_t NPP_WriteReady(NPP, NPStream*) {
    return kvr::kWriteReadyBytes;
}

std::int32_t NPP_Write(NPP instance, NPStream*, std::int32_t offset, std::int32_t length,
                       void* buffer) {
    kvr::PluginInstance* record = kvr::RecordOf(instance);
    if (record != nullptr && record->streamed != nullptr && length > 0) {
        // Pieces out of order, or one that cannot be kept, leave the stream to its cache file.
        const bool inOrder = buffer != nullptr && offset >= 0 &&
                             static_cast<std::size_t>(offset) == kvr::StreamedSize(*record);
        if (!inOrder || kvr_decoder_append(record->streamed, buffer,
                                           static_cast<std::size_t>(length)) != KVR_OK) {
            kvr::ReleaseStreamedBytes(*record);
        }
    }
    return length;
}

NPError NPP_DestroyStream(NPP instance, NPStream*, NPReason) {
    if (kvr::PluginInstance* record = kvr::RecordOf(instance)) kvr::ReleaseStreamedBytes(*record);
    return NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fileName) {
    if (instance == nullptr || stream == nullptr) {
        kvr::Error("Instance is NULL!");
        return;
    }
    auto* record = static_cast<kvr::PluginInstance*>(instance->pdata);
    if (record == nullptr) {
        kvr::Error("pdata is NULL!!!");
        return;
    }
    const bool noFile = fileName == nullptr || *fileName == '\0';
    if (noFile && !kvr::StreamArrivedWhole(*record, *stream)) {
        MessageBoxA(nullptr,
                    "Null File Name, compressed file is likely larger than Netscape Cache size",
                    "Warning", MB_OK | MB_ICONWARNING);
        return;
    }
    if (record->window == nullptr) {
        kvr::Error("StreamAsFile: Invalid window pointer!, bug in plugin API's");
        return;
    }
    const HWND window = kvr::WindowHandle(*record);
    if (window == nullptr) {
        kvr::Error("StreamAsFile: Invalid window Handle!, bug in plugin API's");
        return;
    }

    const auto start = std::chrono::steady_clock::now();
    const HWND drawInto = record->incremental ? window : nullptr;
    const bool loaded = noFile ? kvr::LoadStreamedBytes(*record, drawInto)
                               : kvr::LoadDeliveredFile(*record, fileName, drawInto);
    kvr::ReleaseStreamedBytes(*record);
    if (!loaded) return;
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    record->decompTime = taken.count();
    record->imageComplete = 1;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}
