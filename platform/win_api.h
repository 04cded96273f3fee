// The operating-system services that the system uses, under their Windows names.
//
// The Windows build uses the real API. Everywhere else the stand-ins of platform/standin/
// provide the same functions and types, written from the behaviour the system relies on, so
// that the codec, rendering and the plug-in build from one source on both.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commdlg.h>
#else
#include "platform/standin/win_cursor.h"
#include "platform/standin/win_dialog.h"
#include "platform/standin/win_display.h"
#include "platform/standin/win_file.h"
#include "platform/standin/win_gdi.h"
#include "platform/standin/win_memory.h"
#include "platform/standin/win_menu.h"
#include "platform/standin/win_message_box.h"
#include "platform/standin/win_text.h"
#include "platform/standin/win_types.h"
#include "platform/standin/win_window.h"
#endif
