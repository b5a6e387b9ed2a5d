// libCorvend.so shows exactly its three exports; the rest of the library stays inside.
#include "drivecontrol/Corvend.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(CorvendLibrary, ExportsTheThreeEntryPointsAndNothingForTests) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here rather
    // than at a later call; RTLD_LOCAL keeps the library's symbols out of the process-wide
    // namespace.
    void* library = ::dlopen(CORVEND_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using GetControl = PelkDrive::IPelkDriveControl* (*)();
    using Describe = const char* (*)(uint32_t);
    auto getControl = reinterpret_cast<GetControl>(::dlsym(library, "getPelkDriveControl"));
    auto describe = reinterpret_cast<Describe>(::dlsym(library, "getErrorDescription"));
    ASSERT_NE(getControl, nullptr);
    ASSERT_NE(describe, nullptr);
    EXPECT_NE(::dlsym(library, "getLastError"), nullptr);
    // These two mangled internal names must not resolve: dlsym returns null for any symbol the
    // library does not export.
    EXPECT_EQ(::dlsym(library, "_ZN7Corvend30setSealKeyIterationsForTestingEj"), nullptr);
    EXPECT_EQ(::dlsym(library, "_ZN7Corvend13deriveSealKeyEPKcRSt5arrayIhLm32EE"), nullptr);

    PelkDrive::IPelkDriveControl* control = getControl();
    ASSERT_NE(control, nullptr);
    // 0xCBF43926 is the standard CRC-32 check value for "123456789", so the exported object's
    // checksum must be CRC-32.
    EXPECT_EQ(control->checksum("123456789", 9), 0xCBF43926u);
    EXPECT_NE(describe(PelkDrive::ErrorNotAvailable), nullptr);
    ::dlclose(library);
}

} // namespace
