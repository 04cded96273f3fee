// The mouse cursor: system cursors by resource identifier, and the one shown.
#pragma once

#include "platform/standin/win_types.h"

inline LPCSTR const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline LPCSTR const IDC_WAIT = MAKEINTRESOURCEA(32514);

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI SetCursor(HCURSOR cursor);

namespace standin {

// The cursor shown now; the arrow until something else is set.
HCURSOR CurrentCursor();

}  // namespace standin
