/*
 * Follows a global block from allocation to release, with its handle lookup, its size and the live
 * count, and tries both grounds for refusal: a scripted number of successes and a size above the
 * limit.
 */
#include "platform/standin/win_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(StandinGlobalMemory, ZeroInitBlockIsFoundFromItsPointerAndFreed) {
    // The count covers the whole process, so the test compares with where it started and not with
    // zero.
    const std::size_t before = standin::LiveGlobalBlocks();
    HGLOBAL block = GlobalAlloc(GHND, 100);
    ASSERT_NE(block, nullptr);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    unsigned char zeros[100] = {};
    EXPECT_EQ(std::memcmp(bytes, zeros, sizeof zeros), 0);
    EXPECT_EQ(GlobalHandle(bytes), block);
    EXPECT_EQ(GlobalSize(block), 100u);
    EXPECT_EQ(standin::LiveGlobalBlocks(), before + 1);

    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(standin::LiveGlobalBlocks(), before);
}

TEST(StandinGlobalMemory, UnknownPointersHaveNoHandle) {
    int local = 0;
    EXPECT_EQ(GlobalHandle(&local), nullptr);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
}

TEST(StandinGlobalMemory, RefusesAfterTheAllowedNumberOfSuccesses) {
    standin::FailGlobalAllocAfter(1);
    HGLOBAL first = GlobalAlloc(GMEM_FIXED, 8);
    HGLOBAL second = GlobalAlloc(GMEM_FIXED, 8);
    // Lifts the refusal, which is process-wide and would otherwise fail later allocations too.
    standin::FailGlobalAllocAfter(-1);
    HGLOBAL third = GlobalAlloc(GMEM_FIXED, 8);

    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    GlobalFree(first);
    GlobalFree(third);
}

TEST(StandinGlobalMemory, RefusesBlocksNoThirtyTwoBitProcessCouldHold) {
    // 2^31 is one byte more than the largest block allowed, 0x7FFFFFFF.
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_T{1} << 31), nullptr);
}

}  // namespace
