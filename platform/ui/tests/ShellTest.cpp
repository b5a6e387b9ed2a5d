// Opening a folder, the manual or a web page with the desktop's opener (the command, what is
// refused, an opener that is missing or fails), and the file manager's properties window over
// a private session bus.
#include "ui/Shell.h"
#include "FakeOpener.h"
#include "PrivateSessionBus.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using UiTests::FakeOpener;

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

// The real launcher: the opener runs with the path as its one argument; a missing opener, or
// one that ends with an error (xdg-open finds no file manager), is reported once, later.
TEST(Shell, AnOpenerThatIsMissingOrFailsIsReported) {
    QTemporaryDir folder;
    struct Case {
        const char* name;
        std::optional<int> exitCode; // none: no xdg-open at all
        bool started;
        bool reported;
    };
    const Case cases[] = {
        {"a file manager opens it", 0, true, false},
        {"xdg-open finds no file manager", 3, true, true},
        {"the file manager fails", 4, true, true},
        {"no xdg-open", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpener opener(c.exitCode);
        int reports = 0;
        EXPECT_EQ(Desktop::openFolder(folder.path(), [&] { ++reports; }), c.started);
        EXPECT_EQ(reports, 0) << "never inside the call";
        if (c.exitCode.has_value()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !opener.received().isEmpty(); }, 20000));
        }
        if (c.reported) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return reports == 1; }, 20000));
        } else {
            QTest::qWait(300);
        }
        EXPECT_EQ(reports, c.reported ? 1 : 0);
        if (c.exitCode.has_value()) {
            EXPECT_EQ(opener.received(), QStringList{QDir::cleanPath(folder.path())});
        }
    }
}

TEST(Shell, TheManualOpensAsAFileAddressWithItsAnchor) {
    QTemporaryDir dir;
    QFile page(dir.filePath("my manual/index.html"));
    QDir(dir.path()).mkdir("my manual");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    FakeOpener opener(0);
    EXPECT_TRUE(Desktop::openDocument(page.fileName(), "first-steps"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.received().isEmpty(); }, 20000));
    EXPECT_EQ(opener.received(), QStringList{"file://" + QDir::cleanPath(dir.path()) +
                                             "/my%20manual/index.html#first-steps"});

    // A manual that is not there: nothing starts, the failure is reported.
    int reports = 0;
    EXPECT_FALSE(Desktop::openDocument(dir.filePath("missing.html"), {}, [&] { ++reports; }));
    EXPECT_FALSE(Desktop::openDocument(dir.path(), {}, [&] { ++reports; })) << "a folder";
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports == 2; }, 20000));
}

// The web page's address is a setting: only http and https reach the opener, as one argument.
TEST(Shell, OnlyWebAddressesReachTheOpener) {
    std::vector<QStringList> started;
    auto previous = Desktop::setLauncher([&](const QStringList& command) {
        started.push_back(command);
        return true;
    });
    struct Case {
        const char* address;
        const char* opened; // nullptr: refused
    };
    const Case cases[] = {
        {"https://www.example.org/quorlin", "https://www.example.org/quorlin"},
        {" http://example.org/a b ", "http://example.org/a%20b"},
        {"-h", nullptr},
        {"--help https://example.org", nullptr},
        {"file:///etc/shadow", nullptr},
        {"javascript:alert(1)", nullptr},
        {"https://", nullptr},
        {"", nullptr},
        {"/usr/bin/xterm", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        started.clear();
        int reports = 0;
        EXPECT_EQ(Desktop::openWebPage(c.address, [&] { ++reports; }), c.opened != nullptr);
        QCoreApplication::processEvents();
        if (c.opened != nullptr) {
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0], (QStringList{"xdg-open", c.opened}));
            EXPECT_EQ(reports, 0);
        } else {
            EXPECT_TRUE(started.empty());
            EXPECT_EQ(reports, 1);
        }
    }
    Desktop::setLauncher(previous);
}

// The file manager's properties window over a session bus of our own: the call it gets, and
// the failures that leave the program to show its own window.
TEST(Shell, PropertiesComeFromTheFileManagerOnTheSessionBus) {
    UiTests::PrivateSessionBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QTemporaryDir disk;
    struct Case {
        const char* name;
        bool fileManager;
        QString error;
        bool reported;
    };
    const Case cases[] = {
        {"a file manager answers", true, {}, false},
        {"the file manager fails", true, "no such item", true},
        {"no file manager on the bus", false, {}, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiTests::FakeFileManager fileManager(c.error);
        QDBusConnection serving = bus.connect(QString("file-manager-%1").arg(round++));
        ASSERT_TRUE(serving.isConnected());
        if (c.fileManager) {
            ASSERT_TRUE(
                serving.registerVirtualObject("/org/freedesktop/FileManager1", &fileManager));
            ASSERT_TRUE(serving.registerService("org.freedesktop.FileManager1"));
        }
        int reports = 0;
        Desktop::showItemPropertiesOn(bus.address(), disk.path() + "/", "startup-1",
                                      [&] { ++reports; });
        if (c.fileManager) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !fileManager.calls.empty(); }, 20000));
        }
        if (c.reported) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return reports == 1; }, 20000));
        } else {
            QTest::qWait(300);
        }
        EXPECT_EQ(reports, c.reported ? 1 : 0);
        if (c.fileManager) {
            ASSERT_EQ(fileManager.calls.size(), 1u);
            EXPECT_EQ(fileManager.calls[0].member, "ShowItemProperties");
            EXPECT_EQ(fileManager.calls[0].uris,
                      QStringList{"file://" + QDir::cleanPath(disk.path())});
            EXPECT_EQ(fileManager.calls[0].startupId, "startup-1");
            serving.unregisterService("org.freedesktop.FileManager1");
            serving.unregisterObject("/org/freedesktop/FileManager1");
        }
    }
    // No bus at all.
    int reports = 0;
    Desktop::showItemPropertiesOn("unix:path=" + disk.filePath("no-bus"), disk.path(), {},
                                  [&] { ++reports; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports == 1; }, 20000));
}

} // namespace
