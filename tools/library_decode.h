// Decoding a compressed file with the library, into the bitmap the plug-in would show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "codec/pixel_limit.h"
#include "platform/memory_blocks.h"
#include "support/status.h"

namespace kvr::tool {

struct DecodeOptions {
    int displayBitsPerPixel = 24;
    bool dither = true;
    bool colormap = true;
    std::uint64_t maxPixels = kDefaultMaxPixels;
    int threads = 0;  // 0: as many as the library chooses
    int scale = 1;    // the denominator of a reduced decode
};

// Bytes that are not set when they are made. The decoder writes every byte of a bitmap before it
// is read, so that a block of them is only touched when the pixels are made, at the end of the
// decode, after the decoder's working buffers are gone: a block of zeros would be touched, and
// so take memory, from the start. The block is one of the decoder's own kind, which a bitmap's
// size gives pages of its own, so that the threads making its rows fault once in 2 MiB, not
// in every 4 KiB, where the system has huge pages.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    T* allocate(std::size_t n) {
        void* block =
            n <= static_cast<std::size_t>(-1) / sizeof(T) ? AllocFixed(n * sizeof(T)) : nullptr;
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) { FreeBlock(block); }
    template <typename U>
    void construct(U* place) {
        ::new (static_cast<void*>(place)) U;
    }
};
using BitmapBytes = std::vector<std::uint8_t, UnsetAllocator<std::uint8_t>>;

// Decodes `file` into `bitmap`: the packed bitmap (header, colour table for 8 bits, rows) at
// the start of a block of the library's working size. The failure's message is the library's,
// with the size and the limit for a picture beyond the pixel limit.
// `missingBytes`, when given, is set to the bytes the file lacked (read as zero), 0 for a whole
// file.
Status DecodeBitmap(const std::vector<std::uint8_t>& file, const DecodeOptions& options,
                    BitmapBytes& bitmap, std::uint64_t* missingBytes = nullptr);

}  // namespace kvr::tool
