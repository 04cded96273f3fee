#include "platform/memory_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// A prepared block holds what it held: bytes written before, and zeros where none were. Both a
// block of the heap and one of pages of its own, of which the preparation spans unwritten huge
// pages and ends within one.
TEST(MemoryBlocks, PreparingBytesKeepsWhatTheBlockHolds) {
    for (const std::size_t bytes : {std::size_t{100000}, std::size_t{9} << 20}) {
        auto* block = static_cast<std::uint8_t*>(AllocZeroed(bytes));
        ASSERT_NE(block, nullptr);
        const std::size_t written = bytes / 3;
        for (std::size_t i = 0; i < written; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
        PrepareBytes(block + 1, bytes - 1);
        bool kept = true;
        for (std::size_t i = 0; i < bytes; ++i)
            kept = kept && block[i] == (i < written ? static_cast<std::uint8_t>(i * 7 + 1) : 0);
        EXPECT_TRUE(kept) << bytes;
        FreeBlock(block);
    }
}

}  // namespace
