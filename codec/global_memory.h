// Every buffer of the codec, of rendering and of an instance's image is a locked block of
// global memory, held by its pointer alone.
#pragma once

#include <cstddef>

// A zero-filled block, or null when it cannot be had.
void* AllocZeroed(std::size_t bytes);

// A block whose contents are undefined, or null.
void* AllocFixed(std::size_t bytes);

// Unlocks and frees the block that owns the pointer; null is ignored.
void FreeBlock(void* pointer);

// The usable size of the block that owns the pointer; 0 for null or a pointer that owns none.
std::size_t BlockSize(const void* pointer);
