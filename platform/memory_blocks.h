// The blocks that every buffer of the codec, of rendering and of an instance's image lives in,
// each held by its pointer alone.
//
// Two implementations serve: global memory of the window system (global_blocks.cpp), which
// the plug-in, its tools and the tests use, so that the stand-in platform can count and refuse
// allocations; and the heap (heap_blocks.cpp), which the installed library uses, so that it
// needs nothing of the window system.
#pragma once

#include <cstddef>

// A zero-filled block, or null when it cannot be had.
void* AllocZeroed(std::size_t bytes);

// A block whose contents are undefined, or null.
void* AllocFixed(std::size_t bytes);

// Frees the block that owns the pointer; null is ignored.
void FreeBlock(void* pointer);

// The pages wholly inside [pointer, pointer + bytes), bytes of one live block that nothing will
// read again, go back to the system where it can take them: the block's peak of memory falls
// with them. Those bytes are undefined afterwards.
void DiscardBytes(void* pointer, std::size_t bytes);

// The pages wholly inside [pointer, pointer + bytes), bytes of one live block, are made present
// and writable where the system can, what they hold unchanged: the faults that the block's first
// writes there would take, each filling a page, are taken now, by a thread with time to spare.
void PrepareBytes(void* pointer, std::size_t bytes);

// The usable size of the block that owns the pointer; 0 for null.
std::size_t BlockSize(const void* pointer);
