// main() for GoogleTest programs that need widgets: one QApplication for the whole run, on the
// offscreen platform unless the caller chose another; like every test program, against private,
// empty system folders.
#include "testsupport/TempDir.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    TestSupport::NoSystemDirectories directories;
    return RUN_ALL_TESTS();
}
