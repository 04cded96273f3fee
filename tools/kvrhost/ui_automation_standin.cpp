// kvrhost's view of the stand-in platform, through the stand-in's own controls.
#include <utility>

#include "tools/kvrhost/ui_automation.h"

namespace kvrhost {

void WatchMessageBoxes(std::function<void(const ShownMessage&)> observer) {
    // An empty observer is passed on as an empty one. Wrapped in the lambda below it would look
    // set, and the next message box would call an empty std::function, which throws.
    if (!observer) {
        standin::SetMessageBoxObserver({});
        return;
    }
    standin::SetMessageBoxObserver(
        [observer = std::move(observer)](const standin::MessageBoxRecord& box) {
            observer({box.owner, box.caption, box.text});
        });
}

void WatchLevelDraws(void*, std::function<void(HWND)> observer) {
    if (!observer) {
        standin::SetWindowDrawObserver({});
        return;
    }
    standin::SetWindowDrawObserver([observer = std::move(observer)](HWND window, bool paintCycle) {
        // Drawing within a paint cycle is dropped, which leaves the drawing done while decoding.
        if (!paintCycle) observer(window);
    });
}

void AnswerNextMenu(int item) {
    standin::ScriptMenuChoice(item);
}

// The stand-in takes a scripted menu choice whenever the menu comes.
void PrepareMenuAnswer(HWND) {}

void AnswerNextSaveDialog(std::optional<std::string> path) {
    standin::ScriptSaveDialog(std::move(path));
}

std::vector<std::string> PlatformLeaks() {
    std::vector<std::string> leaks;
    // Only a kind with something still held gives a line: two menus give "menus: 2", none gives
    // nothing.
    auto count = [&](const char* what, std::size_t held) {
        if (held != 0) leaks.push_back(std::string(what) + ": " + std::to_string(held));
    };
    count("global memory blocks", standin::LiveGlobalBlocks());
    count("drawing objects", standin::LiveGdiObjects());
    count("device contexts", standin::LiveDeviceContexts());
    count("menus", standin::LiveMenus());
    count("windows", standin::LiveWindows());
    return leaks;
}

}  // namespace kvrhost
