// File services of the system beyond the standard streams.
#pragma once

#include "platform/standin/win_types.h"

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;

// Renames a file, replacing the destination when the flag says so; in one step where the file
// system allows it.
BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR destination, DWORD flags);
