// A menu object that destroys its menu when it goes away.
#pragma once

#include "classlib/wnd.h"

// Owns at most one menu handle: CreatePopupMenu makes the menu, AppendMenu fills it,
// TrackPopupMenu shows it, and the destructor destroys it unless Detach has taken it out.
class CMenu {
  public:
    CMenu() = default;
    ~CMenu() { DestroyMenu(); }
    // A copy would leave two objects destroying the same menu.
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;

    BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
    BOOL Attach(HMENU menu);
    HMENU Detach();
    BOOL DestroyMenu();
    BOOL AppendMenu(UINT flags, UINT_PTR id, LPCSTR text) {
        return ::AppendMenuA(m_hMenu, flags, id, text);
    }
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* exclude = nullptr) {
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner->GetSafeHwnd(), exclude);
    }
};
