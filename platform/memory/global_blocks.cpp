/*
 * Each block is allocated movable and locked at once, so that callers hold a plain pointer;
 * freeing and sizing get the handle back from that pointer through GlobalHandle.
 */
#include "platform/memory/system_pages.h"
#include "platform/memory_blocks.h"
#include "platform/win_api.h"

namespace {

void* AllocLocked(UINT flags, std::size_t bytes) {
    HGLOBAL block = GlobalAlloc(flags, bytes);
    if (block == nullptr) return nullptr;
    void* pointer = GlobalLock(block);
    // Without a pointer no caller could ever free the block, so it goes back here.
    if (pointer == nullptr) GlobalFree(block);
    return pointer;
}

}  // namespace

void* AllocZeroed(std::size_t bytes) {
    return AllocLocked(GHND, bytes);
}

void* AllocFixed(std::size_t bytes) {
    return AllocLocked(GMEM_MOVEABLE, bytes);
}

void FreeBlock(void* pointer) {
    if (pointer == nullptr) return;
    HGLOBAL block = GlobalHandle(pointer);
    if (block == nullptr) return;
    // Undoes the one lock that AllocLocked took, before the handle itself is freed.
    GlobalUnlock(block);
    GlobalFree(block);
}

void DiscardBytes(void* pointer, std::size_t bytes) {
    kvr::platform::DiscardPages(pointer, bytes);
}

void PrepareBytes(void* pointer, std::size_t bytes) {
    kvr::platform::PreparePages(pointer, bytes);
}

std::size_t BlockSize(const void* pointer) {
    if (pointer == nullptr) return 0;
    HGLOBAL block = GlobalHandle(pointer);
    return block == nullptr ? 0 : GlobalSize(block);
}
