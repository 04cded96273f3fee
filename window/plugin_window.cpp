/*
 * Ties window messages to the handlers of PluginWindow through a static table, with the CWnd table
 * behind it for messages that have no entry here. The handlers get their record from
 * CompleteInstance, so a picture still being decoded is not used. A left click changes
 * currentPalette, and the repaint it forces makes OnPaint select that palette.
 */
#include "window/plugin_window.h"

#include <iterator>

namespace kvr {

namespace {

const MessageMapEntry kPluginWindowEntries[] = {
    OnMessage(WM_PAINT, &PluginWindow::OnPaint),
    OnMouseMessage(WM_LBUTTONDOWN, &PluginWindow::OnLButtonDown),
    OnMouseMessage(WM_RBUTTONDOWN, &PluginWindow::OnRButtonDown),
    OnCommand(ID_IMAGE_INFO, &PluginWindow::OnImageInfo),
    OnCommand(ID_SAVE_IMAGE, &PluginWindow::OnSaveImage),
};

}  // namespace

const MessageMap PluginWindow::messageMap = {&CWnd::messageMap, kPluginWindowEntries,
                                             std::size(kPluginWindowEntries)};

PluginWindow::PluginWindow() {
    instance = nullptr;
    m_pfnSuper = nullptr;
}

PluginWindow::~PluginWindow() = default;

const MessageMap* PluginWindow::GetMessageMap() const {
    return &messageMap;
}

WNDPROC* PluginWindow::GetSuperWndProcAddr() {
    return &m_pfnSuper;
}

PluginInstance* PluginWindow::CompleteInstance() const {
    return instance != nullptr && instance->imageComplete ? instance : nullptr;
}

void PluginWindow::OnLButtonDown(UINT, CPoint) {
    // The host's own procedure sees the click first.
    Default();
    PluginInstance* record = CompleteInstance();
    if (record == nullptr) return;
    // Null for an image without a palette, and OnPaint then selects none.
    currentPalette = record->palette;
    InvalidateRect(nullptr, FALSE);
    // Sends the paint message at once instead of leaving it until the queue is empty.
    UpdateWindow();
}

}  // namespace kvr
