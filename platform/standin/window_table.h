// The stand-in's record of every window. Internal to the stand-in platform: the device contexts
// of windows draw into their surfaces.
#pragma once

#include <string>
#include <vector>

#include "platform/standin/surface.h"
#include "platform/standin/win_types.h"

namespace standin::detail {

struct Window {
    HWND handle = nullptr;
    std::string className;
    DWORD style = 0;
    WNDPROC procedure = nullptr;
    LONG_PTR userData = 0;
    HWND parent = nullptr;
    std::vector<HWND> children;
    RECT rect{};  // in the parent's client coordinates, or on the screen for top-level windows
    bool visible = false;
    bool invalid = false;
    RECT invalidRect{};
    Surface surface;
};

// The live window of a handle, or null.
Window* FindWindowRecord(HWND window);

// Where the window's top-left corner lies on the screen.
POINT ScreenOrigin(const Window& window);

}  // namespace standin::detail
