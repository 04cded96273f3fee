// Streams: the image arrives as a file in the host's cache. The data the host also pushes
// through NPP_Write is taken and thrown away; all the work happens in NPP_StreamAsFile.
#include <chrono>

#include "host/image_delivery.h"
#include "host/plugin_callbacks.h"
#include "host/window_side.h"

namespace {

// The most a write may offer: the plug-in takes everything.
constexpr std::int32_t kWriteReadyBytes = 0x0FFFFFFF;

void Error(const char* text) {
    MessageBoxA(nullptr, text, "ERROR", MB_OK);
}

}  // namespace

NPError NPP_NewStream(NPP instance, NPMIMEType, NPStream*, NPBool, std::uint16_t* streamType) {
    if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    if (instance->pdata == nullptr) {
        Error("instance->pdatat is NULL: NewStream");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    if (streamType != nullptr) *streamType = NP_ASFILE;
    return NPERR_NO_ERROR;
}

std::int32_t NPP_WriteReady(NPP, NPStream*) {
    return kWriteReadyBytes;
}

std::int32_t NPP_Write(NPP, NPStream*, std::int32_t, std::int32_t length, void*) {
    return length;
}

NPError NPP_DestroyStream(NPP, NPStream*, NPReason) {
    return NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fileName) {
    if (instance == nullptr || stream == nullptr) {
        Error("Instance is NULL!");
        return;
    }
    auto* record = static_cast<PluginInstance*>(instance->pdata);
    if (record == nullptr) {
        Error("pdata is NULL!!!");
        return;
    }
    if (fileName == nullptr || *fileName == '\0') {
        MessageBoxA(nullptr,
                    "Null File Name, compressed file is likely larger than Netscape Cache size",
                    "Warning", MB_OK | MB_ICONWARNING);
        return;
    }
    if (record->window == nullptr) {
        Error("StreamAsFile: Invalid window pointer!, bug in plugin API's");
        return;
    }
    const HWND window = WindowHandle(*record);
    if (window == nullptr) {
        Error("StreamAsFile: Invalid window Handle!, bug in plugin API's");
        return;
    }

    const auto start = std::chrono::steady_clock::now();
    if (!LoadDeliveredFile(*record, fileName, record->incremental ? window : nullptr)) return;
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    record->decompTime = taken.count();
    record->imageComplete = 1;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}
