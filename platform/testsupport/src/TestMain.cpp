// The main of every test program: the tests run against private, empty system folders, so a
// Quorlin system running on this machine at its default places is never reached. A test that
// needs a system boots its own (PrivateInstance).
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TestSupport::NoSystemDirectories directories;
    return RUN_ALL_TESTS();
}
