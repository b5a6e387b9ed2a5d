// Sections shared between processes, and the low-memory allocator.
#include "testsupport/ForkedChild.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <cstring>

using TestSupport::ForkedChild;
using TestSupport::PrivateInstance;

namespace {

// Each test starts its own private host instance, and SetUp stops the test if that host is not
// running.
class Sections : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_host.running()); }
    PrivateInstance m_host;
};

TEST_F(Sections, WrittenByOneProcessReadByAnother) {
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1000,
                                        "Global\\TestSection");
    ASSERT_NE(section, nullptr);
    // The parent maps the full 1000 bytes and writes a string at the start. The child then opens
    // the section by its global name.
    auto* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 1000));
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "from the parent");
    ForkedChild child([](int) {
        HANDLE opened = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Global\\TestSection");
        if (!opened) {
            return 1;
        }
        // A length of 0 maps the whole section. The child checks the parent's text, then writes
        // its own at offset 500, still within the 1000 bytes.
        auto* mine = static_cast<char*>(MapViewOfFile(opened, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!mine || std::strcmp(mine, "from the parent") != 0) {
            return 2;
        }
        std::strcpy(mine + 500, "from the child");
        UnmapViewOfFile(mine);
        CloseHandle(opened);
        return 0;
    });
    EXPECT_EQ(child.wait(), 0);
    // The child's write is seen through the parent's view once the child has exited, so both views
    // share the same memory.
    EXPECT_STREQ(view + 500, "from the child");
    EXPECT_TRUE(UnmapViewOfFile(view));
    // A view can be unmapped only once; the second unmap of the same address fails.
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(section));
}

TEST_F(Sections, CreatingAnExistingSectionOpensIt) {
    HANDLE first =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Global\\Twice");
    // Creating with an existing name opens the same section and reports ERROR_ALREADY_EXISTS. A
    // write through the read-write view is then seen through the read-only one.
    HANDLE second =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Global\\Twice");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    auto* a = static_cast<uint32_t*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 4096));
    auto* b = static_cast<uint32_t*>(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 4096));
    ASSERT_TRUE(a && b);
    a[7] = 0xfeedface;
    EXPECT_EQ(b[7], 0xfeedfaceu);
    UnmapViewOfFile(a);
    UnmapViewOfFile(b);
    CloseHandle(first);
    CloseHandle(second);
}

TEST_F(Sections, BadArgumentsAreRefused) {
    HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(section, nullptr);
    // A view of 8192 bytes on a 4096-byte section is refused with ERROR_INVALID_PARAMETER. The
    // next call, at offset 100 for 10 bytes, is refused too, but its error code is not checked.
    EXPECT_EQ(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 8192), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 100, 10), nullptr);
    CloseHandle(section);
    // After CloseHandle, mapping the handle fails with ERROR_INVALID_HANDLE.
    EXPECT_EQ(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // An anonymous section of size 0 cannot be created and fails with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LowMemory, BlocksLieBelowFourGigabytesAndStartZeroed) {
    Win32::LowBuffer a(100);
    // 3 * 4096 + 1 is 12289 bytes, one byte past three 4096-byte pages. The whole block, including
    // that last byte, must end below 2^32.
    Win32::LowBuffer b(3 * 4096 + 1);
    for (const Win32::LowBuffer* buffer : {&a, &b}) {
        ASSERT_NE(buffer->data(), nullptr);
        uintptr_t address = reinterpret_cast<uintptr_t>(buffer->data());
        EXPECT_LT(address + buffer->size(), uintptr_t(1) << 32);
        // address() must equal the pointer value, so it can be passed on as a 32-bit-range
        // address.
        EXPECT_EQ(buffer->address(), address);
        const auto* bytes = buffer->as<unsigned char>();
        for (size_t i = 0; i < buffer->size(); ++i) {
            ASSERT_EQ(bytes[i], 0) << i;
        }
    }
    // Writing every byte checks that the full requested length is mapped and writable, not just
    // the first page.
    std::memset(b.data(), 0xAA, b.size()); // the whole length is usable
}

} // namespace
