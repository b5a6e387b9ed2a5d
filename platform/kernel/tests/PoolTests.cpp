/*
 * Tests the tagged pool allocator: per-tag block and byte counts, 16-byte alignment across sizes,
 * separate huge-page-aligned mappings for large blocks, per-tag injected failures, counter
 * consistency under concurrent use, and termination on bad frees. The tests allocate under two
 * test tags and read the counts through PoolStats. Each test frees what it allocates, so the
 * counts checked at the end are zero or the value taken at the start.
 */
#include "kernel/Pool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace {

// poolTag is constexpr, so tags can be compile-time constants.
constexpr ULONG tagA = Kernel::poolTag("TstA");
constexpr ULONG tagB = Kernel::poolTag("TstB");

TEST(Pool, TagIsTheFourCharactersInMemoryOrder) {
    const ULONG tag = Kernel::poolTag("Ddk ");
    // The tag's bytes in memory spell the four characters in order.
    EXPECT_EQ(0, std::memcmp(&tag, "Ddk ", 4));
}

TEST(Pool, TracksBlocksAndBytesPerTagUntilFreed) {
    const size_t total = Kernel::PoolStats::outstandingTotal();
    void* a = ExAllocatePoolWithTag(NonPagedPool, 12, tagA);
    void* b = ExAllocatePoolWithTag(PagedPool, 100, tagA);
    void* c = ExAllocatePoolWithTag(NonPagedPool, 7, tagB);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(2u, Kernel::PoolStats::outstanding(tagA));
    // 12 + 100 = 112. Nonpaged and paged blocks under one tag are counted together, and the bytes
    // are the requested sizes.
    EXPECT_EQ(112u, Kernel::PoolStats::outstandingBytes(tagA));
    EXPECT_EQ(1u, Kernel::PoolStats::outstanding(tagB));
    EXPECT_EQ(total + 3, Kernel::PoolStats::outstandingTotal());
    ExFreePoolWithTag(a, tagA);
    // ExFreePool takes no tag, yet tagA's counts still drop, so the allocator finds the tag from
    // the block itself.
    ExFreePool(b);
    ExFreePoolWithTag(c, tagB);
    EXPECT_EQ(0u, Kernel::PoolStats::outstanding(tagA));
    EXPECT_EQ(0u, Kernel::PoolStats::outstandingBytes(tagA));
    EXPECT_EQ(total, Kernel::PoolStats::outstandingTotal());
}

TEST(Pool, BlocksAreSixteenByteAlignedAndUsable) {
    std::vector<void*> blocks;
    // The sizes cover zero, both sides of 16, one page less a byte, and several sizes of 256 KiB
    // and up, which the next test shows are given their own mappings. The memset shows every
    // requested byte can be written.
    for (size_t size : {size_t(0), size_t(1), size_t(12), size_t(15), size_t(16), size_t(17),
                        size_t(100), size_t(4095), size_t(65536), size_t(256) << 10,
                        (size_t(1) << 20) + 4096, (size_t(3) << 20) + 1}) {
        auto* block = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, size, tagA));
        ASSERT_NE(nullptr, block) << size;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 16) << size;
        std::memset(block, 0xAB, size);
        blocks.push_back(block);
    }
    for (void* block : blocks)
        ExFreePoolWithTag(block, tagA);
    EXPECT_EQ(0u, Kernel::PoolStats::outstanding(tagA));
}

// Large blocks get mappings of their own, on a huge-page boundary so a transfer from them
// reaches the device in few pieces; freeing one gives the whole mapping back.
TEST(Pool, LargeBlocksStartOnAHugePageAndAreUnmappedWhenFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's build keeps large blocks on its heap";
#endif
    // 2 MiB.
    const size_t hugePage = size_t(2) << 20;
    // The last size, 2 MiB + 512, is larger than one huge page, so its mapping covers more than
    // one.
    for (size_t size : {size_t(256) << 10, size_t(1) << 20, (size_t(2) << 20) + 512}) {
        auto* block = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, size, tagB));
        ASSERT_NE(nullptr, block) << size;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % hugePage) << size;
        // The byte count is the requested size, not the rounded-up mapping size.
        EXPECT_EQ(size, Kernel::PoolStats::outstandingBytes(tagB));
        std::memset(block, 0x5A, size);
        EXPECT_EQ(0x5A, block[size - 1]);
        ExFreePoolWithTag(block, tagB);
        EXPECT_EQ(0u, Kernel::PoolStats::outstanding(tagB));
        unsigned char resident = 0;
        // mincore fails with ENOMEM on an unmapped range, which shows the freed block's first page
        // is gone.
        EXPECT_EQ(-1, mincore(block, 4096, &resident)) << size;
        EXPECT_EQ(ENOMEM, errno) << size;
        // The offset of the page holding the last byte. For 2 MiB + 512: (2097664 − 1) & ~4095 =
        // 2097152, the page right after the first huge page, which shows the tail was unmapped
        // too.
        const size_t lastPage = (size - 1) & ~size_t(4095);
        EXPECT_EQ(-1, mincore(block + lastPage, 4096, &resident)) << size;
    }
}

TEST(Pool, InjectedFailuresHitOnlyTheirTagAndRunOut) {
    // The next two tagA allocations fail. tagB allocations in between neither fail nor use up the
    // count, and the third tagA allocation succeeds.
    Kernel::PoolStats::failAllocations(tagA, 2);
    EXPECT_EQ(nullptr, ExAllocatePoolWithTag(NonPagedPool, 8, tagA));
    void* other = ExAllocatePoolWithTag(NonPagedPool, 8, tagB);
    EXPECT_NE(nullptr, other);
    EXPECT_EQ(nullptr, ExAllocatePoolWithTag(NonPagedPool, 8, tagA));
    void* third = ExAllocatePoolWithTag(NonPagedPool, 8, tagA);
    EXPECT_NE(nullptr, third);
    EXPECT_EQ(1u, Kernel::PoolStats::outstanding(tagA));
    ExFreePoolWithTag(third, tagA);
    ExFreePoolWithTag(other, tagB);
}

TEST(Pool, TagZeroFailsAnyTagAndCountZeroClears) {
    // Tag 0 matches allocations under any tag, and a count of 0 clears the failures still pending,
    // four here.
    Kernel::PoolStats::failAllocations(0, 5);
    EXPECT_EQ(nullptr, ExAllocatePoolWithTag(NonPagedPool, 8, tagB));
    Kernel::PoolStats::failAllocations(0, 0);
    void* block = ExAllocatePoolWithTag(NonPagedPool, 8, tagB);
    EXPECT_NE(nullptr, block);
    ExFreePoolWithTag(block, tagB);
}

TEST(Pool, ConcurrentAllocationsBalance) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                // 8 threads × 2000 allocations of 16–79 bytes. Zero counts afterwards show that no
                // counter update was lost between threads.
                void* block = ExAllocatePoolWithTag(NonPagedPool, 16 + i % 64, tagA);
                ASSERT_NE(nullptr, block);
                ExFreePoolWithTag(block, tagA);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(0u, Kernel::PoolStats::outstanding(tagA));
    EXPECT_EQ(0u, Kernel::PoolStats::outstandingBytes(tagA));
}

using PoolDeathTest = ::testing::Test;

TEST_F(PoolDeathTest, WrongTagDoubleFreeAndUnknownBlockStopTheSystem) {
    // The threadsafe style starts a fresh child process for each death statement instead of
    // forking this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Freeing under a tag other than the one the block was allocated with must terminate, with a
    // message containing "another tag".
    EXPECT_DEATH(
        {
            void* block = ExAllocatePoolWithTag(NonPagedPool, 8, tagA);
            ExFreePoolWithTag(block, tagB);
        },
        "another tag");
    EXPECT_DEATH(
        {
            void* block = ExAllocatePoolWithTag(NonPagedPool, 8, tagA);
            ExFreePoolWithTag(block, tagA);
            ExFreePoolWithTag(block, tagA);
        },
        "not allocated");
    int local = 0;
    // A stack address was never handed out by the pool, so freeing it stops the system the same
    // way a double free does.
    EXPECT_DEATH(ExFreePool(&local), "not allocated");
}

} // namespace
