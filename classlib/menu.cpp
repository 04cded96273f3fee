/*
 * Attaches, gives up and destroys the menu handle; DestroyMenu empties the slot first, so a second
 * call returns FALSE.
 */
#include "classlib/menu.h"

#include "classlib/handle_slot.h"

BOOL CMenu::Attach(HMENU menu) {
    return classlib_detail::AttachHandle(m_hMenu, menu);
}

HMENU CMenu::Detach() {
    return classlib_detail::DetachHandle(m_hMenu);
}

BOOL CMenu::DestroyMenu() {
    if (m_hMenu == nullptr) return FALSE;
    return ::DestroyMenu(Detach());
}
