// Global memory: blocks allocated by size and reached through a handle, locked to a pointer.
//
// Beyond the Windows functions, the stand-in counts its live blocks and can be told to refuse
// allocations, so that tests can prove that every path frees what it took.
#pragma once

#include "platform/standin/win_types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID WINAPI GlobalLock(HGLOBAL block);
BOOL WINAPI GlobalUnlock(HGLOBAL block);
HGLOBAL WINAPI GlobalHandle(LPCVOID pointer);
SIZE_T WINAPI GlobalSize(HGLOBAL block);
HGLOBAL WINAPI GlobalFree(HGLOBAL block);

namespace standin {

// Number of global-memory blocks allocated and not yet freed.
std::size_t LiveGlobalBlocks();

// Lets the next `successes` allocations succeed and refuses every one after them, until
// called again; a negative count lets all of them succeed (the default).
void FailGlobalAllocAfter(int successes);

// Refuses only the allocation that comes after the next `successes` ones.
void FailOneGlobalAlloc(int successes);

}  // namespace standin
