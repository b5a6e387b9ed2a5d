/*
 * Tests the caller-memory helpers against this process's own memory. A two-page mapping whose
 * second page is inaccessible lets every read, write and string copy be probed right up to, and
 * across, a faulting boundary. The fixture tests use a CallerContext for the running process and
 * expect bad addresses to come back as STATUS_ACCESS_VIOLATION instead of a fault. A last test
 * points an IRP's caller at a process that has already exited and expects the read to fail and
 * copy nothing.
 */
#include "kernel/CallerMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Converts a host pointer to the 64-bit caller address the helpers take, going through uintptr_t
// so the conversion is exact.
uint64_t addressOf(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Two pages: the first readable and writable, the second not accessible at all.
class GuardedPage : public ::testing::Test {
protected:
    // Maps both pages writable first, then removes all access to the second, so m_base + page is
    // the first byte that faults; a failed mmap or mprotect stops the test before any probing.
    void SetUp() override {
        void* p =
            ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(MAP_FAILED, p);
        m_base = static_cast<char*>(p);
        ASSERT_EQ(0, ::mprotect(m_base + page, page, PROT_NONE));
    }
    void TearDown() override { ::munmap(m_base, 2 * page); }

    // Assumes 4096-byte pages, since mprotect at m_base + page needs that offset to fall on a page
    // boundary.
    static constexpr size_t page = 4096;
    char* m_base = nullptr;
    // Context of the running process, so the helpers read and write this test's own address space.
    Kernel::CallerContext m_self = Kernel::CallerContext::self();
};

TEST_F(GuardedPage, GoodAddressesReadAndWrite) {
    const uint32_t value = 0xDEADBEEF;
    std::memcpy(m_base + 100, &value, 4);
    uint32_t read = 0;
    EXPECT_EQ(STATUS_SUCCESS, Kernel::readCallerMemory(m_self, addressOf(m_base + 100), &read, 4));
    EXPECT_EQ(value, read);
    const uint32_t other = 0x01020304;
    EXPECT_EQ(STATUS_SUCCESS,
              Kernel::writeCallerMemory(m_self, addressOf(m_base + page - 4), &other, 4));
    EXPECT_EQ(0, std::memcmp(m_base + page - 4, &other, 4));
    // A zero-length read with a null address and a null buffer still succeeds because nothing is
    // touched.
    EXPECT_EQ(STATUS_SUCCESS, Kernel::readCallerMemory(m_self, 0, nullptr, 0));
}

TEST_F(GuardedPage, BadAddressesFailWithoutFaulting) {
    char buffer[16];
    // The cases are: low unmapped addresses; the first byte of the guard page; 8 bytes before it,
    // so a 16-byte transfer has 8 good and 8 bad bytes; 0xFFFFFFFFFFFFFFF0, where adding 16 wraps
    // to 0; and 2^47.
    const uint64_t bad[] = {0,
                            0x10,
                            addressOf(m_base + page),
                            addressOf(m_base + page - 8),
                            0xFFFFFFFFFFFFFFF0ull,
                            0x0000800000000000ull};
    for (uint64_t address : bad) {
        // Tags any failure with the address so that the loop's cases can be told apart.
        SCOPED_TRACE(address);
        EXPECT_EQ(STATUS_ACCESS_VIOLATION,
                  Kernel::readCallerMemory(m_self, address, buffer, sizeof buffer));
        EXPECT_EQ(STATUS_ACCESS_VIOLATION,
                  Kernel::writeCallerMemory(m_self, address, buffer, sizeof buffer));
    }
    // A read-only page refuses writes.
    ASSERT_EQ(0, ::mprotect(m_base, page, PROT_READ));
    const char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(STATUS_ACCESS_VIOLATION,
              Kernel::writeCallerMemory(m_self, addressOf(m_base), data, 4));
    // The refused write left the first byte at mmap's zero fill, so no partial copy happened.
    EXPECT_EQ(0, m_base[0]);
}

TEST_F(GuardedPage, StringsWithinTheirLimit) {
    std::string out;
    // The path is 12 characters plus its terminator, 13 bytes in all.
    std::strcpy(m_base, "C:\\dir\\a.qvc");
    EXPECT_EQ(STATUS_SUCCESS, Kernel::readCallerString(m_self, addressOf(m_base), 64, out));
    EXPECT_EQ("C:\\dir\\a.qvc", out);
    // Exactly as long as allowed: maxLength counts the terminator.
    EXPECT_EQ(STATUS_SUCCESS, Kernel::readCallerString(m_self, addressOf(m_base), 13, out));
    // With a limit of 12 the terminator does not fit, so the call fails and empties out instead of
    // leaving a truncated string.
    EXPECT_EQ(STATUS_INVALID_PARAMETER,
              Kernel::readCallerString(m_self, addressOf(m_base), 12, out));
    EXPECT_TRUE(out.empty());

    // A string that ends right before the inaccessible page is fine ...
    char* tail = m_base + page - 4;
    // Puts "abc" and its terminator in the last four readable bytes, so the scan stops on the
    // final byte before the guard page.
    std::memcpy(tail, "abc", 4);
    EXPECT_EQ(STATUS_SUCCESS, Kernel::readCallerString(m_self, addressOf(tail), 1024, out));
    EXPECT_EQ("abc", out);
    // ... one that runs into it is refused, as is a null pointer.
    std::memcpy(tail, "abcd", 4);
    // Now no terminator comes before the guard page, so the scan reaches it and fails even though
    // the 1024 limit is not reached.
    EXPECT_EQ(STATUS_ACCESS_VIOLATION,
              Kernel::readCallerString(m_self, addressOf(tail), 1024, out));
    EXPECT_EQ(STATUS_ACCESS_VIOLATION, Kernel::readCallerString(m_self, 0, 1024, out));
}

TEST_F(GuardedPage, LongStringsAcrossPages) {
    // Spans from the middle of one page through a whole page.
    std::vector<char> big(3 * page, 'x');
    // The terminator sits at page + 1000; starting 10 bytes in, the string is page + 990 = 5086
    // characters and spans more than a page.
    big[page + 1000] = 0;
    std::string out;
    EXPECT_EQ(STATUS_SUCCESS,
              Kernel::readCallerString(m_self, addressOf(big.data() + 10), 3 * page, out));
    EXPECT_EQ(page + 990, out.size());
}

TEST(CallerMemory, IrpCallerOfAnEndedProcessIsRefused) {
    // The child exits at once, and after waitpid reaps it the pid names a process that has ended.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    IRP irp{};
    // A context naming the reaped child's pid, so the read has to target that process and not this
    // one.
    irp.Caller = Kernel::CallerContext{child, 0, 0};
    int value = 5;
    int out = 0;
    // Any failure status passes; the IRP overload takes its context from irp.Caller.
    EXPECT_FALSE(NT_SUCCESS(Kernel::readCallerMemory(&irp, addressOf(&value), &out, sizeof out)));
    // out keeps its zero, so nothing was copied from this process's value.
    EXPECT_EQ(0, out);
}

} // namespace
