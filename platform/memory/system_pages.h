// Pages straight from the system, for the blocks where that saves work.
//
// A block of many megabytes (a channel's plane, a work buffer of the whole picture) is filled
// through thousands of first-touch faults, one for every 4 KiB page. Where the system has huge
// pages (Linux' transparent huge pages), such a block is mapped on its own, aligned to them and
// marked for them, so that touching it costs one fault per 2 MiB. Elsewhere nothing is mapped
// and the callers take the heap as before.
#pragma once

#include <cstddef>

namespace kvr::platform {

// Whether a block of this many bytes is one to map on its own: the same answer for the same
// size, so that a block's size tells how it was made.
bool WantsOwnPages(std::size_t bytes);

// A zero-filled block of its own pages, for a size that WantsOwnPages; null when it cannot be
// had, which is then the answer for the block: the heap is not tried instead, so that the size
// alone keeps telling how a block was made.
void* MapOwnPages(std::size_t bytes);

// Gives back a block of MapOwnPages, with the size it was asked for.
void UnmapOwnPages(void* block, std::size_t bytes);

// The pages wholly inside [pointer, pointer + bytes) of a live block go back to the system; those
// bytes read as zero afterwards (or, where the system cannot do this, keep their values).
void DiscardPages(void* pointer, std::size_t bytes);

// The pages wholly inside [pointer, pointer + bytes) of a live block are faulted in for writing,
// their contents kept; where the system cannot do this, nothing happens.
void PreparePages(void* pointer, std::size_t bytes);

}  // namespace kvr::platform
