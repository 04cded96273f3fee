// Creating and destroying instances: NPP_New, NPP_Destroy and the teardown they share with
// the window's departure.
#include <new>

#include "host/entry_points.h"
#include "host/image_delivery.h"
#include "host/plugin_callbacks.h"
#include "host/plugin_instance.h"
#include "host/window_side.h"

NPError NPP_New(NPMIMEType, NPP instance, std::uint16_t, std::int16_t argc, char** argn,
                char** argv, NPSavedData*) {
    if (instance == nullptr) {
        MessageBoxA(nullptr, "invalid instance", "Warning", MB_OK | MB_ICONWARNING);
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    void* memory = NPN_MemAlloc(sizeof(kvr::PluginInstance));
    if (memory == nullptr) {
        instance->pdata = nullptr;
        MessageBoxA(nullptr, "Netscape WILL GPF, instance->pdata is NULL, low on Memory?",
                    "Warning", MB_OK | MB_ICONWARNING);
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    // The host's allocator does not clear memory: every field is set here.
    auto* record = new (memory) kvr::PluginInstance(kvr::NewPluginInstance());
    kvr::ReadEmbedParameters(*record, argc, argn, argv);
    instance->pdata = record;
    return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData**) {
    if (instance == nullptr) {
        MessageBoxA(nullptr, "Destroying with NULL instance!!!", "DEBUG", MB_OK);
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    auto* record = static_cast<kvr::PluginInstance*>(instance->pdata);
    kvr::KillWindow(record);
    if (record != nullptr) {
        NPN_MemFree(record);
        // The handle outlives the record; it must not point at freed memory.
        instance->pdata = nullptr;
    }
    return NPERR_NO_ERROR;
}

namespace kvr {

void KillWindow(PluginInstance* record) {
    if (record == nullptr) {
        MessageBoxA(nullptr, "Tried to killwindow with NULL data!!!", "DEBUG", MB_OK);
        return;
    }
    ReleaseImage(*record);
    ReleaseStreamedBytes(*record);
    ReleaseWindow(record);
    record->window = nullptr;
}

}  // namespace kvr
