// What kvrhost needs of the window system beyond the API a browser uses: to see the message
// boxes and the drawing of the plug-in, to answer its menus and dialogs as a user would, and to
// count what it left behind.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_api.h"

namespace kvrhost {

struct ShownMessage {
    HWND owner;
    std::string caption;
    std::string text;
};

// Calls `observer` for every message box, as it is shown; each is answered with OK.
void WatchMessageBoxes(std::function<void(const ShownMessage&)> observer);

// Calls `observer` after every drawing of a device-independent bitmap by the plug-in module
// into a window outside its paint cycle, as the plug-in draws the levels of an image while it
// decodes it.
void WatchLevelDraws(void* pluginModule, std::function<void(HWND)> observer);

// The item (from 1) the user picks in the next popup menu; 0 dismisses it.
void AnswerNextMenu(int item);

// Called just before the click that opens a menu owned by `owner`, so that the answer can be
// waiting for it; a menu with no answer is dismissed.
void PrepareMenuAnswer(HWND owner);

// The path the user gives the next save dialog; nullopt cancels it.
void AnswerNextSaveDialog(std::optional<std::string> path);

// Lines naming the system resources still held (blocks, drawing objects, device contexts,
// menus, windows); empty when none are.
std::vector<std::string> PlatformLeaks();

}  // namespace kvrhost
