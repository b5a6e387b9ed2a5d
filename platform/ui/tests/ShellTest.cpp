// Opening a folder in the file manager: the command, and folders that are no folders.
#include "ui/Shell.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Shell, TheCommandIsXdgOpenWithOneAbsolutePath) {
    const QString cwd = QDir::currentPath();
    struct Case {
        QString folder;
        QString expected;
    };
    const Case cases[] = {
        {"/media/quorlin/Q", "/media/quorlin/Q"},
        {"/media/quorlin/Q/", "/media/quorlin/Q"},
        {"/home/ann/My Disks", "/home/ann/My Disks"},
        {"-rf", cwd + "/-rf"}, // never an option of the launcher
        {"sub/../disk", cwd + "/disk"},
        {"/tmp/a;rm -rf ~", "/tmp/a;rm -rf ~"}, // one argument, no shell
    };
    for (const Case& c : cases)
        EXPECT_EQ(Desktop::openFolderCommand(c.folder), (QStringList{"xdg-open", c.expected}))
            << c.folder.toStdString();
}

TEST(Shell, OnlyExistingFoldersAreOpened) {
    QTemporaryDir dir;
    QFile file(dir.filePath("file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    std::vector<QStringList> started;
    auto previous = Desktop::setLauncher([&](const QStringList& command) {
        started.push_back(command);
        return true;
    });
    EXPECT_TRUE(Desktop::openFolder(dir.path()));
    EXPECT_FALSE(Desktop::openFolder(dir.filePath("file.txt")));
    EXPECT_FALSE(Desktop::openFolder(dir.filePath("missing")));
    EXPECT_FALSE(Desktop::openFolder(""));
    Desktop::setLauncher([](const QStringList&) { return false; });
    EXPECT_FALSE(Desktop::openFolder(dir.path())) << "a launcher that cannot start";
    Desktop::setLauncher(previous);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], Desktop::openFolderCommand(dir.path()));
}

} // namespace
