#include "platform/standin/win_memory.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/memory/system_pages.h"

namespace {

struct Block {
    void* data;
    SIZE_T bytes;
};

// The largest block a 32-bit process could hope for; bigger requests fail as they would there.
constexpr SIZE_T kLargestBlock = 0x7FFFFFFF;

// Global memory may be used from any thread of the process, as on Windows.
struct GlobalHeap {
    std::mutex lock;
    std::unordered_map<const void*, Block*> byPointer;
    int successesLeft = -1;
    bool onlyOne = false;  // after the one refusal, all succeed again
};

GlobalHeap& Heap() {
    static GlobalHeap heap;
    return heap;
}

// A block of zero bytes still gets its own address, as every live block must.
SIZE_T ReservedBytes(SIZE_T bytes) {
    return bytes == 0 ? 1 : bytes;
}

Block* FromHandle(HGLOBAL handle) {
    return reinterpret_cast<Block*>(handle);
}

bool AllocationAllowed() {
    GlobalHeap& heap = Heap();
    if (heap.successesLeft < 0) return true;
    if (heap.successesLeft > 0) {
        --heap.successesLeft;
        return true;
    }
    if (heap.onlyOne) heap.successesLeft = -1;
    return false;
}

}  // namespace

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    const std::lock_guard<std::mutex> held(Heap().lock);
    if (bytes > kLargestBlock || !AllocationAllowed()) return nullptr;
    const SIZE_T reserved = ReservedBytes(bytes);
    // Large blocks come zeroed either way, from pages of their own, as the system's do.
    void* data = kvr::platform::WantsOwnPages(reserved) ? kvr::platform::MapOwnPages(reserved)
                 : (flags & GMEM_ZEROINIT)              ? std::calloc(reserved, 1)
                                                        : std::malloc(reserved);
    if (data == nullptr) return nullptr;
    auto* block = new Block{data, bytes};
    Heap().byPointer.emplace(data, block);
    return reinterpret_cast<HGLOBAL>(block);
}

LPVOID WINAPI GlobalLock(HGLOBAL handle) {
    return handle == nullptr ? nullptr : FromHandle(handle)->data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL) {
    return FALSE;
}

HGLOBAL WINAPI GlobalHandle(LPCVOID pointer) {
    const std::lock_guard<std::mutex> held(Heap().lock);
    const auto& byPointer = Heap().byPointer;
    const auto found = byPointer.find(pointer);
    return found == byPointer.end() ? nullptr : reinterpret_cast<HGLOBAL>(found->second);
}

SIZE_T WINAPI GlobalSize(HGLOBAL handle) {
    return handle == nullptr ? 0 : FromHandle(handle)->bytes;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL handle) {
    if (handle == nullptr) return nullptr;
    Block* block = FromHandle(handle);
    const std::lock_guard<std::mutex> held(Heap().lock);
    Heap().byPointer.erase(block->data);
    const SIZE_T reserved = ReservedBytes(block->bytes);
    if (kvr::platform::WantsOwnPages(reserved)) {
        kvr::platform::UnmapOwnPages(block->data, reserved);
    } else {
        std::free(block->data);
    }
    delete block;
    return nullptr;
}

namespace standin {

std::size_t LiveGlobalBlocks() {
    const std::lock_guard<std::mutex> held(Heap().lock);
    return Heap().byPointer.size();
}

void FailGlobalAllocAfter(int successes) {
    const std::lock_guard<std::mutex> held(Heap().lock);
    Heap().successesLeft = successes;
    Heap().onlyOne = false;
}

void FailOneGlobalAlloc(int successes) {
    const std::lock_guard<std::mutex> held(Heap().lock);
    Heap().successesLeft = successes;
    Heap().onlyOne = true;
}

}  // namespace standin
