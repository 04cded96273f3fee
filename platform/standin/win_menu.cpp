/*
 * Keeps popup menus as lists of items in a process-wide table and plays the user's part when one
 * is shown. TrackPopupMenu logs a copy of the menu, takes the next choice from the queue that
 * ScriptMenuChoice fills, and delivers the chosen item's id as its result or as a WM_COMMAND to
 * the owner. Choices must therefore be scripted before the menu is shown.
 */
#include "platform/standin/win_menu.h"

#include <deque>
#include <map>
#include <memory>

#include "platform/standin/win_window.h"

namespace {

struct Menus {
    std::map<HMENU, std::vector<standin::MenuItem>> menus;
    std::uintptr_t nextHandle = 0xC0000;
    std::deque<int> choices;
    std::vector<standin::ShownMenu> shown;
};

Menus& TheMenus() {
    static Menus menus;
    return menus;
}

std::vector<standin::MenuItem>* FindMenu(HMENU menu) {
    auto& menus = TheMenus().menus;
    const auto found = menus.find(menu);
    return found == menus.end() ? nullptr : &found->second;
}

int NextChoice() {
    auto& choices = TheMenus().choices;
    if (choices.empty()) return 0;
    const int choice = choices.front();
    choices.pop_front();
    return choice;
}

}  // namespace

HMENU WINAPI CreatePopupMenu() {
    Menus& menus = TheMenus();
    const auto handle = reinterpret_cast<HMENU>(menus.nextHandle);
    menus.nextHandle += 4;
    menus.menus[handle] = {};
    return handle;
}

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    std::vector<standin::MenuItem>* items = FindMenu(menu);
    if (items == nullptr) return FALSE;
    items->push_back({flags, id, (flags & MF_SEPARATOR) || text == nullptr ? "" : text});
    return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU menu) {
    return TheMenus().menus.erase(menu) == 1 ? TRUE : FALSE;
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner,
                           const RECT* exclude) {
    const std::vector<standin::MenuItem>* items = FindMenu(menu);
    // An unknown menu or owner fails before anything is logged, and the scripted choice stays
    // queued for the next menu.
    if (items == nullptr || !IsWindow(owner)) return FALSE;
    TheMenus().shown.push_back({*items, flags, {x, y}, owner, exclude != nullptr});
    const int choice = NextChoice();
    // Separators take up a position too: after one item and a separator, the next item is 3. With
    // TPM_RETURNCMD, 0 means nothing was chosen.
    if (choice < 1 || choice > static_cast<int>(items->size()))
        return flags & TPM_RETURNCMD ? 0 : TRUE;
    const standin::MenuItem& item = (*items)[static_cast<std::size_t>(choice - 1)];
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(item.id);
    // Posted and not sent, so the owner handles the command from its message loop, after this call
    // has returned.
    PostMessageA(owner, WM_COMMAND, item.id, 0);
    return TRUE;
}

namespace standin {

void ScriptMenuChoice(int position) {
    TheMenus().choices.push_back(position);
}

const std::vector<ShownMenu>& ShownMenus() {
    return TheMenus().shown;
}

void ClearShownMenus() {
    TheMenus().shown.clear();
}

std::size_t LiveMenus() {
    return TheMenus().menus.size();
}

}  // namespace standin
