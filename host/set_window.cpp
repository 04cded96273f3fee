// NPP_SetWindow: the host hands over its child window, or takes it back with a null one.
#include "host/plugin_callbacks.h"
#include "host/window_side.h"

NPError NPP_SetWindow(NPP instance, NPWindow* description) {
    if (description == nullptr) return NPERR_GENERIC_ERROR;
    if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    auto* record = static_cast<kvr::PluginInstance*>(instance->pdata);
    if (record == nullptr) return NPERR_GENERIC_ERROR;
    const HWND handle = static_cast<HWND>(description->window);
    if (handle == nullptr) {
        // Once the window is released its pointer is null, so a repeated null handle does nothing.
        if (record->window != nullptr) kvr::KillWindow(record);
        return NPERR_NO_ERROR;
    }
    // A handle is taken over only while the record has no window object. Later calls, even with
    // another handle, just repaint the one it has.
    if (record->window == nullptr && !kvr::TakeOverWindow(*record, handle)) {
        MessageBoxA(nullptr, "SubclassWindow Failed", "Plug-in-test", MB_OK);
        return NPERR_GENERIC_ERROR;
    }
    kvr::RepaintWindow(*record);
    return NPERR_NO_ERROR;
}
