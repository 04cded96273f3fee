// What the host interface needs of the plug-in window. window/ provides these; the host
// interface calls them and never sees the window's classes.
#pragma once

#include <cstdint>
#include <memory>

#include "host/plugin_instance.h"
#include "kvr/kvr.h"
#include "platform/win_api.h"

namespace kvr {

// Gives the record a window object that takes over the host's child window. False when the
// object cannot be made or the takeover fails; the record may then hold an object without a
// window.
bool TakeOverWindow(PluginInstance& record, HWND handle);

// The host's child window that the record's window object has taken over; null without one.
HWND WindowHandle(const PluginInstance& record);

// Invalidates and updates the record's window, when it has one.
void RepaintWindow(PluginInstance& record);

// Gives the host's window its own procedure back and deletes the window object.
void ReleaseWindow(PluginInstance* record);

// A new palette object for the colour table of an 8-bit packed bitmap; null when the bitmap is
// null or the palette cannot be made.
CPalette* CreateImagePalette(const std::uint8_t* bitmapInfo);

// Draws the levels of a decode into a window as they are handed to the level hook, each
// stretched over the whole window, through a palette made of the first level's colours when
// asked to.
class LevelPainter {
  public:
    virtual ~LevelPainter() = default;
    virtual void Draw(const kvr_frame& frame) = 0;
};

// Null when no device context of the window can be had: nothing is drawn then.
std::unique_ptr<LevelPainter> NewLevelPainter(HWND window, bool realizePalette);

}  // namespace kvr
