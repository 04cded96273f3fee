// Attaching the window object to the host's child window (NPP_SetWindow) and releasing it.
#include <new>

#include "host/plugin_callbacks.h"
#include "window/plugin_window.h"

// Serves first and repeated calls alike: the first handle creates and attaches the window object,
// later ones find it in the record and only repaint.
NPError NPP_SetWindow(NPP instance, NPWindow* description) {
    if (description == nullptr) return NPERR_GENERIC_ERROR;
    if (instance == nullptr) return NPERR_INVALID_INSTANCE_ERROR;
    auto* record = static_cast<PluginInstance*>(instance->pdata);
    if (record == nullptr) return NPERR_GENERIC_ERROR;
    const HWND handle = static_cast<HWND>(description->window);
    // A null handle means the host's window is gone; with no window object either, the call simply
    // succeeds.
    if (handle == nullptr) {
        if (record->window != nullptr) KillWindow(record);
        return NPERR_NO_ERROR;
    }
    if (record->window == nullptr) {
        record->window = new (std::nothrow) PluginWindow();
        if (record->window == nullptr || !record->window->SubclassWindow(handle)) {
            MessageBoxA(nullptr, "SubclassWindow Failed", "Plug-in-test", MB_OK);
            return NPERR_GENERIC_ERROR;
        }
        // Set before the repaint below, since UpdateWindow runs OnPaint at once and
        // CompleteInstance gives null without an instance.
        record->window->instance = record;
    }
    // A window object left without a handle by a failed takeover has nothing to repaint.
    if (record->window->m_hWnd != nullptr) {
        record->window->InvalidateRect(nullptr, FALSE);
        record->window->UpdateWindow();
    }
    return NPERR_NO_ERROR;
}

// Undoes the takeover in a fixed order: the host's procedure goes back while the handle is still
// known, then the handle is detached, then the object is deleted. Deleting it earlier would leave
// the window sending messages to a dead object.
void ReleaseWindow(PluginInstance* record) {
    PluginWindow* window = record->window;
    if (window == nullptr) {
        MessageBoxA(nullptr, "UnSubclass: Invalid window pointer!, bug in plugin API's", "ERROR",
                    MB_OK);
        return;
    }
    if (window->m_hWnd == nullptr) {
        MessageBoxA(nullptr, "UnSubclass: Invalid window Handle!, bug in plugin API's", "ERROR",
                    MB_OK);
        MessageBoxA(nullptr, "NP_Destroy: couldn't detach window!", "DEBUG", MB_OK);
    } else {
        // Null when no earlier procedure was kept; the window's procedure is then left alone.
        if (const WNDPROC host = window->HostProcedure()) {
            SetWindowLongPtrA(window->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(host));
        }
        window->Detach();
    }
    delete window;
    // Lets a later NPP_SetWindow create a new window object instead of using the deleted one.
    record->window = nullptr;
}
