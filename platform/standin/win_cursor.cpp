/*
 * Keeps the current cursor for the process and hands out the two system cursors, arrow and wait,
 * whose handles are simply their resource identifiers.
 */
#include "platform/standin/win_cursor.h"

namespace {

struct Cursors {
    HCURSOR current = nullptr;
};

Cursors& TheCursors() {
    static Cursors cursors;
    return cursors;
}

// System cursors are their own resource identifiers.
HCURSOR SystemCursor(LPCSTR name) {
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
}

}  // namespace

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance != nullptr || (name != IDC_ARROW && name != IDC_WAIT)) return nullptr;
    return SystemCursor(name);
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    // Read through CurrentCursor so that the first call returns the arrow, not null. Setting null
    // likewise brings the arrow back.
    const HCURSOR previous = standin::CurrentCursor();
    TheCursors().current = cursor;
    return previous;
}

namespace standin {

HCURSOR CurrentCursor() {
    Cursors& cursors = TheCursors();
    if (cursors.current == nullptr) cursors.current = SystemCursor(IDC_ARROW);
    return cursors.current;
}

}  // namespace standin
