// Popup menus. The stand-in shows nothing: TrackPopupMenu records the menu it was asked to show
// and takes the choice scripted for it, posting the chosen command to the owner as Windows
// does when the user picks an item.
#pragma once

#include <string>
#include <vector>

#include "platform/standin/win_types.h"

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU WINAPI CreatePopupMenu();
BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
BOOL WINAPI DestroyMenu(HMENU menu);
BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                           const RECT* exclude);

namespace standin {

struct MenuItem {
    UINT flags;
    UINT_PTR id;
    std::string text;
};

struct ShownMenu {
    std::vector<MenuItem> items;
    UINT flags;
    POINT position;
    HWND owner;
    bool excludeRect;
};

// The choice for the next menu shown: an item by its position from 1, or 0 to dismiss it.
// Menus with no choice scripted are dismissed.
void ScriptMenuChoice(int position);

const std::vector<ShownMenu>& ShownMenus();
void ClearShownMenus();

std::size_t LiveMenus();

}  // namespace standin
