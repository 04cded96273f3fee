// The window object of an instance: it takes over the host's child window, paints the image,
// makes the instance's palette current on a left click, opens the popup menu on a right click
// and carries out the menu's two commands.
#pragma once

#include "classlib/wnd.h"
#include "host/plugin_instance.h"

namespace kvr {

inline constexpr UINT ID_IMAGE_INFO = 1000;
inline constexpr UINT ID_SAVE_IMAGE = 1002;

class PluginWindow : public CWnd {
  public:
    PluginWindow();
    ~PluginWindow() override;

    PluginInstance* instance = nullptr;

    static const MessageMap messageMap;
    const MessageMap* GetMessageMap() const override;

    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnImageInfo();
    void OnSaveImage();

    // The host's own window procedure, as the takeover kept it.
    WNDPROC HostProcedure() { return *GetSuperWndProcAddr(); }

  protected:
    WNDPROC* GetSuperWndProcAddr() override;

  private:
    // The instance, when it holds a decoded image; null otherwise.
    PluginInstance* CompleteInstance() const;
};

}  // namespace kvr
