// The window side of NPP_SetWindow and of the teardown: the window object takes over the
// host's child window, and gives it back.
#include <new>

#include "host/window_side.h"
#include "window/plugin_window.h"

namespace kvr {

bool TakeOverWindow(PluginInstance& record, HWND handle) {
    record.window = new (std::nothrow) PluginWindow();
    if (record.window == nullptr || !record.window->SubclassWindow(handle)) return false;
    record.window->instance = &record;
    return true;
}

HWND WindowHandle(const PluginInstance& record) {
    return record.window == nullptr ? nullptr : record.window->m_hWnd;
}

void RepaintWindow(PluginInstance& record) {
    // A window object left without a handle by a failed takeover has nothing to repaint.
    if (WindowHandle(record) == nullptr) return;
    record.window->InvalidateRect(nullptr, FALSE);
    record.window->UpdateWindow();
}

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
        if (const WNDPROC host = window->HostProcedure()) {
            SetWindowLongPtrA(window->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(host));
        }
        window->Detach();
    }
    delete window;
    record->window = nullptr;
}

}  // namespace kvr
