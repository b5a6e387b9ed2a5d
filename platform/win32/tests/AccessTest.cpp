// Objects are open to their creator, root and the instance's group; never to everyone.
#include "testsupport/ForkedChild.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

using TestSupport::ForkedChild;
using TestSupport::PrivateInstance;

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// Runs `body` as nobody:nogroup in a child; its exit code.
int asNobody(int (*body)()) {
    ForkedChild child([body](int) {
        if (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0) {
            return 100;
        }
        return body();
    });
    return child.wait();
}

struct AccessCase {
    const char* name;
    std::string group; // instance setting
    int expected;      // exit code of the probe below
};

// 0: opened; 1: refused with ERROR_ACCESS_DENIED; 2: something else.
int probeRootObjects() {
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, "Global\\RootEvent");
    DWORD error = GetLastError();
    HANDLE create = CreateMutexA(nullptr, FALSE, "Global\\RootMutex");
    DWORD createError = GetLastError();
    HANDLE section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Global\\RootSection");
    DWORD sectionError = GetLastError();
    if (event && create && section && createError == ERROR_ALREADY_EXISTS) {
        return 0;
    }
    if (!event && !create && !section && error == ERROR_ACCESS_DENIED &&
        createError == ERROR_ACCESS_DENIED && sectionError == ERROR_ACCESS_DENIED) {
        return 1;
    }
    return 2;
}

class Access : public ::testing::TestWithParam<AccessCase> {};

TEST_P(Access, OtherAccountsOpenRootObjectsOnlyThroughTheGroup) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to switch accounts";
    }
    PrivateInstance::Options options;
    options.group = GetParam().group;
    PrivateInstance host(options);
    ASSERT_TRUE(host.running());
    // A null access list is asked for, as the service does: it opens nothing to everyone.
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    HANDLE event = CreateEventA(&attributes, FALSE, FALSE, "Global\\RootEvent");
    HANDLE mutex = CreateMutexA(&attributes, FALSE, "Global\\RootMutex");
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 1000,
                                        "Global\\RootSection");
    ASSERT_TRUE(event && mutex && section);
    EXPECT_EQ(asNobody(&probeRootObjects), GetParam().expected);
    CloseHandle(event);
    CloseHandle(mutex);
    CloseHandle(section);
}

INSTANTIATE_TEST_SUITE_P(Groups, Access,
                         ::testing::Values(AccessCase{"NotInGroup", "", 1},
                                           AccessCase{"InGroup", "nogroup", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AccessNamespaces, PlainNamesArePerAccountAndObjectsOfOthersAreOpenToRoot) {
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to switch accounts";
    }
    PrivateInstance host;
    ASSERT_TRUE(host.running());
    HANDLE mine = CreateEventA(nullptr, TRUE, FALSE, "PerAccount");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(asNobody([] {
                  // Not root's "PerAccount": a name of its own, made fresh.
                  HANDLE own = CreateEventA(nullptr, TRUE, FALSE, "PerAccount");
                  if (!own || GetLastError() != ERROR_SUCCESS) {
                      return 1;
                  }
                  // Outside the group it makes no global names (the system's programs' names).
                  HANDLE global = CreateEventA(nullptr, TRUE, TRUE, "Global\\NobodysEvent");
                  if (global || GetLastError() != ERROR_ACCESS_DENIED) {
                      return 2;
                  }
                  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                                      0, 4096, nullptr);
                  return section ? 0 : 3;
              }),
              0);
    CloseHandle(mine);
}

} // namespace
