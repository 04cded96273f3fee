// Blocks on the heap, or of their own pages when large, each preceded by its size.
#include <cstddef>
#include <cstdlib>

#include "platform/memory/system_pages.h"
#include "platform/memory_blocks.h"

namespace {

// Keeps the block's own bytes aligned as malloc aligns them.
constexpr std::size_t kHeaderBytes = alignof(std::max_align_t);

void* Allocate(std::size_t bytes, bool zeroed) {
    // Without this check a size near the maximum would wrap to a tiny total, and the caller would
    // write far past the block.
    if (bytes > static_cast<std::size_t>(-1) - kHeaderBytes) return nullptr;
    const std::size_t total = kHeaderBytes + bytes;
    // The total, header included, picks the source. Mapped pages are zero-filled already, so
    // `zeroed` matters only on the heap; a failed mapping is not retried there, since FreeBlock
    // would unmap it.
    void* block = kvr::platform::WantsOwnPages(total) ? kvr::platform::MapOwnPages(total)
                  : zeroed                            ? std::calloc(1, total)
                                                      : std::malloc(total);
    if (block == nullptr) return nullptr;
    *static_cast<std::size_t*>(block) = bytes;
    return static_cast<char*>(block) + kHeaderBytes;
}

void* BlockStart(const void* pointer) {
    return const_cast<char*>(static_cast<const char*>(pointer)) - kHeaderBytes;
}

}  // namespace

void* AllocZeroed(std::size_t bytes) {
    return Allocate(bytes, true);
}

void* AllocFixed(std::size_t bytes) {
    return Allocate(bytes, false);
}

void FreeBlock(void* pointer) {
    if (pointer == nullptr) return;
    // Rebuilds the total that Allocate tested: with a 16-byte header, a request for 100 bytes
    // gives 116 both times, so the release matches the source.
    const std::size_t total = kHeaderBytes + BlockSize(pointer);
    if (kvr::platform::WantsOwnPages(total)) {
        kvr::platform::UnmapOwnPages(BlockStart(pointer), total);
    } else {
        std::free(BlockStart(pointer));
    }
}

// The header lies before the pointer, so a range inside the block leaves the stored size intact
// for FreeBlock.
void DiscardBytes(void* pointer, std::size_t bytes) {
    kvr::platform::DiscardPages(pointer, bytes);
}

void PrepareBytes(void* pointer, std::size_t bytes) {
    kvr::platform::PreparePages(pointer, bytes);
}

std::size_t BlockSize(const void* pointer) {
    return pointer == nullptr ? 0 : *static_cast<const std::size_t*>(BlockStart(pointer));
}
