/*
 * Builds the function table the host hands to a plug-in, with memory functions that record each
 * block given out. One shared Allocator backs them, so the count of outstanding blocks and the
 * simulated shortage cover all callers.
 */
#include "tools/kvrhost/host_table.h"

#include <cstdlib>
#include <unordered_set>

namespace kvrhost {

namespace {

struct Allocator {
    std::unordered_set<void*> outstanding;
    // Negative means no limit, 0 means that every request fails.
    int successesLeft = -1;
};

Allocator& TheAllocator() {
    static Allocator allocator;
    return allocator;
}

void* MemAlloc(std::uint32_t size) {
    Allocator& allocator = TheAllocator();
    if (allocator.successesLeft == 0) return nullptr;
    if (allocator.successesLeft > 0) --allocator.successesLeft;
    // Like a browser's allocator, this one does not clear what it gives.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) allocator.outstanding.insert(block);
    return block;
}

void MemFree(void* block) {
    // Null, unknown and already freed pointers are not in the set and are ignored.
    if (TheAllocator().outstanding.erase(block) == 1) std::free(block);
}

}  // namespace

NPNetscapeFuncs MakeHostTable() {
    NPNetscapeFuncs table{};
    table.size = sizeof(NPNetscapeFuncs);
    table.version = 11;  // major version 0
    table.memalloc = MemAlloc;
    table.memfree = MemFree;
    return table;
}

std::size_t OutstandingAllocations() {
    return TheAllocator().outstanding.size();
}

// After a call with 2, two requests go through and later ones get null; a negative number lifts
// the limit.
void FailAllocationsAfter(int successes) {
    TheAllocator().successesLeft = successes;
}

}  // namespace kvrhost
