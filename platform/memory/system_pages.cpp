#include "platform/memory/system_pages.h"

#include <cstdint>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kvr::platform {

#if defined(__linux__) && !defined(__EMSCRIPTEN__)

namespace {

// The huge page size of x86-64 and of most ARM systems; on others the advice is taken or
// ignored as the system sees fit, and only the alignment is wasted.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// A block of nearly one huge page (a quarter-size plane of a 2560 x 1600 picture, say)
// takes the whole of one: an eighth of it unused at most, against its 4 KiB pages' faults.
constexpr std::size_t kSmallestOwnBlock = kHugePageBytes / 8 * 7;

std::uintptr_t Address(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

std::size_t PageBytes() {
    static const auto bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}

std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

// The length mapped for a block. The tail of a larger block stays in small pages: such blocks
// are filled and given back row by row, and a huge page there would hold up to 2 MiB that no
// row has reached yet, raising the decode's peak of memory.
std::size_t MappedBytes(std::size_t bytes) {
    return bytes <= kHugePageBytes ? kHugePageBytes : RoundUp(bytes, PageBytes());
}

// The advice for the pages wholly inside [pointer, pointer + bytes).
void AdviseInnerPages(void* pointer, std::size_t bytes, int advice) {
    const std::size_t page = PageBytes();
    const std::uintptr_t first = RoundUp(Address(pointer), page);
    const std::uintptr_t end = (Address(pointer) + bytes) / page * page;
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, advice);
}

}  // namespace

bool WantsOwnPages(std::size_t bytes) {
    return bytes >= kSmallestOwnBlock && bytes <= SIZE_MAX / 2;
}

void* MapOwnPages(std::size_t bytes) {
    if (!WantsOwnPages(bytes)) return nullptr;
    const std::size_t length = MappedBytes(bytes);
    // Mapped with room to spare, then trimmed to a huge-page boundary on both sides.
    const std::size_t spare = kHugePageBytes;
    void* mapped =
        mmap(nullptr, length + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const std::uintptr_t start = RoundUp(Address(mapped), kHugePageBytes);
    const std::size_t head = start - Address(mapped);
    if (head > 0) munmap(mapped, head);
    if (spare - head > 0) munmap(reinterpret_cast<void*>(start + length), spare - head);
    void* block = reinterpret_cast<void*>(start);
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void UnmapOwnPages(void* block, std::size_t bytes) {
    if (block != nullptr) munmap(block, MappedBytes(bytes));
}

void DiscardPages(void* pointer, std::size_t bytes) {
    AdviseInnerPages(pointer, bytes, MADV_DONTNEED);
}

// Kernels before 5.14 refuse the advice, and the writes fault as before.
void PreparePages([[maybe_unused]] void* pointer, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    AdviseInnerPages(pointer, bytes, MADV_POPULATE_WRITE);
#endif
}

#else

bool WantsOwnPages(std::size_t) {
    return false;
}

void* MapOwnPages(std::size_t) {
    return nullptr;
}

void UnmapOwnPages(void*, std::size_t) {}

void DiscardPages(void*, std::size_t) {}

void PreparePages(void*, std::size_t) {}

#endif

}  // namespace kvr::platform
