// The popup menu of a right click on a finished image.
#include "classlib/menu.h"
#include "window/plugin_window.h"

namespace kvr {

void PluginWindow::OnRButtonDown(UINT, CPoint point) {
    // The host's own procedure sees the click first.
    Default();
    if (CompleteInstance() == nullptr) return;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    menu.AppendMenu(MF_STRING, ID_IMAGE_INFO, "Image Info ");
    menu.AppendMenu(MF_STRING, ID_SAVE_IMAGE, "Save Image");
    ClientToScreen(&point);
    // A chosen item reaches this window as its command once the menu has closed.
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, point.x, point.y, this, nullptr);
    menu.DestroyMenu();
}

}  // namespace kvr
