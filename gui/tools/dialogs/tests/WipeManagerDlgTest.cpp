// The wipe manager's window: a folder tree collected and destroyed through the builder's two
// tasks, a cancel that leaves what was not reached, a file that cannot be wiped, the list.
#include "CWipeManagerDlg.h"
#include "DialogScript.h"
#include "ToolControlIds.h"
#include "ToolsTestSupport.h"

#include <QCursor>
#include <QProcess>
#include <QProgressBar>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <memory>

using namespace PelkToolsUi;
using namespace ToolsUiTest;
using ToolsTest::readFile;
using ToolsTest::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr int kTotalBar = 1004; // the utility library's runner window

// A top-level window counts as the runner only when it owns a progress bar with kTotalBar.
bool isRunnerWindow(QWidget* window) {
    return ownControl<QProgressBar>(window, kTotalBar) != nullptr;
}

class WipeManager : public testing::Test {
protected:
    // The hook is installed after the dialog is shown and fires once per overwrite pass. Passes
    // are counted by base file name only, so two files with the same name in different folders
    // would share a count.
    void SetUp() override {
        m_dialog.show();
        m_dialog.setWipeHooks({[this](const std::string& path, int pass) {
            ++m_passes[fs::path(path).filename().string()];
            // m_onPass is empty unless a test sets it, so most tests only count passes.
            if (m_onPass)
                m_onPass(path, pass);
        }});
    }

    std::string file(const std::string& name) const { return m_dir.file(name); }
    QTableWidget* list() { return Desktop::findControl<QTableWidget>(&m_dialog, kIdWipeList); }
    void press(int id) { Desktop::findControl<QPushButton>(&m_dialog, id)->click(); }
    // Assumes the cell exists; rowText on an empty cell would dereference null.
    QString rowText(int row, int column) { return list()->item(row, column)->text(); }

    // m_dir is declared first, so it outlives the dialog and the temporary files stay in place
    // until the dialog is gone.
    ToolsTest::TempDir m_dir;
    CMessages m_messages;
    // Answers the dialog's file and folder choosers from m_answers, so Add File and Add Folder
    // need no user input.
    CFileChoices m_files;
    CWipeManagerDlg m_dialog;
    std::map<std::string, int> m_passes;
    std::function<void(const std::string&, int)> m_onPass;
};

// Presses a button of the runner once it is enabled (OK: once the tasks are done).
std::unique_ptr<CWhenReady> pressWhenEnabled(int buttonId) {
    // Button id 1 is the runner's OK. readyButton is checked in the predicate, so the click only
    // happens once the button is usable.
    return std::make_unique<CWhenReady>(
        [buttonId](QWidget* w) { return isRunnerWindow(w) && readyButton(w, buttonId); },
        [buttonId](QWidget* w) { readyButton(w, buttonId)->click(); });
}

// The tree holds a file link pointing outside it and a folder link back to the temp directory; a
// wipe that followed either would destroy outside.txt or loop forever.
TEST_F(WipeManager, AFolderTreeIsOverwrittenAndRemovedWithoutFollowingLinks) {
    fs::create_directories(file("tree/sub/deeper"));
    const std::vector<uint8_t> outside = ToolsTest::mixedData(3000);
    writeFile(file("outside.txt"), outside);
    writeFile(file("tree/a.bin"), ToolsTest::mixedData(1536 * 1024));
    writeFile(file("tree/sub/b.txt"), ToolsTest::mixedData(100));
    writeFile(file("tree/sub/deeper/empty"), {});
    fs::create_symlink(file("outside.txt"), file("tree/sub/link"));
    fs::create_directory_symlink(m_dir.path(), file("tree/loop"));

    m_files.m_answers = {QString::fromStdString(file("tree"))};
    press(kIdWipeAddFolder);
    // The two links get no rows: only the three regular files and, last, the folder itself.
    ASSERT_EQ(list()->rowCount(), 4); // three files, then the folder itself
    // Paths in the first column carry one leading space.
    EXPECT_EQ(rowText(3, 0), QString::fromStdString(" " + file("tree")));
    std::map<QString, QString> sizes;
    for (int row = 0; row < 4; ++row)
        sizes[rowText(row, 0)] = rowText(row, 1);
    // 1536 * 1024 bytes = 1572864, shown as "1.50 MB"; 100 bytes stays in bytes; the empty file
    // shows no size at all.
    EXPECT_EQ(sizes[QString::fromStdString(" " + file("tree/a.bin"))], "1.50 MB");
    EXPECT_EQ(sizes[QString::fromStdString(" " + file("tree/sub/b.txt"))], "100 bytes");
    EXPECT_EQ(sizes[QString::fromStdString(" " + file("tree/sub/deeper/empty"))], "");

    // The wait cursor shows while the passes run, and goes with them.
    std::set<int> cursors;
    // Records the override cursor shape at every pass, with -1 for no override, so the set shows
    // whether any pass ran without the wait cursor.
    m_onPass = [&](const std::string&, int) {
        const QCursor* cursor = QApplication::overrideCursor();
        cursors.insert(cursor != nullptr ? int(cursor->shape()) : -1);
    };
    // Armed before OK is pressed, because press(kIdOk) returns only after the run; done()
    // afterwards proves the runner's OK was clicked.
    auto ok = pressWhenEnabled(1);
    press(kIdOk);
    EXPECT_TRUE(ok->done());
    EXPECT_EQ(cursors, std::set<int>{int(Qt::WaitCursor)});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The only message is the confirmation; no answer was queued in m_messages, and the wipe still
    // went ahead.
    ASSERT_EQ(m_messages.m_shown.size(), 1u);
    EXPECT_EQ(m_messages.m_shown[0].text, "Are you sure?");
    EXPECT_EQ(m_messages.m_shown[0].caption, "Warning");
    EXPECT_EQ(m_messages.m_shown[0].flags,
              unsigned(PelkUtilities::MbYesNo | PelkUtilities::MbIconExclamation));
    EXPECT_FALSE(fs::exists(file("tree")));
    EXPECT_EQ(readFile(file("outside.txt")), outside); // the link's target is untouched
    // Each non-empty file gets 35 overwrite passes.
    EXPECT_EQ(m_passes["a.bin"], 35);
    EXPECT_EQ(m_passes["b.txt"], 35);
    EXPECT_EQ(m_passes["empty"], 0); // nothing to overwrite
    // Wiped entries leave the list.
    EXPECT_EQ(list()->rowCount(), 0);
}

TEST_F(WipeManager, CancelLeavesWhatWasNotReachedInTheListAndOnDisk) {
    std::map<std::string, std::vector<uint8_t>> contents;
    for (const char* name : {"one", "two", "three"}) {
        // In C++17 the right side of the assignment is evaluated before contents[name] inserts the
        // key, so the seeds are 1, 2 and 3 and the three files differ.
        contents[name] = ToolsTest::mixedData(64 * 1024, uint32_t(contents.size() + 1));
        writeFile(file(name), contents[name]);
        m_files.m_answers.push_back(QString::fromStdString(file(name)));
        press(kIdWipeAddFile);
    }
    ASSERT_EQ(list()->rowCount(), 3);

    // Cancel during the second file: every press of Cancel is answered Yes; the last one,
    // after the run stopped, closes the runner.
    std::unique_ptr<CWhenReady> cancel;
    // The cancel watcher is armed only once, on the third pass over "two", so "one" is already
    // finished and "two" is in the middle of being wiped. Button 2 is the runner's Cancel.
    m_onPass = [&](const std::string& path, int pass) {
        if (cancel == nullptr && fs::path(path).filename() == "two" && pass == 3)
            cancel = std::make_unique<CWhenReady>(
                isRunnerWindow, [](QWidget* w) { readyButton(w, 2)->click(); }, true);
    };
    press(kIdOk);
    // A null watcher would mean the pass over "two" was never reached, and the checks below would
    // prove nothing.
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(fs::exists(file("one")));
    EXPECT_TRUE(fs::exists(file("two")));
    // "two" was interrupted mid-wipe: it is neither removed nor truncated, but its content is not
    // compared.
    EXPECT_EQ(fs::file_size(file("two")), contents["two"].size());
    EXPECT_EQ(readFile(file("three")), contents["three"]);
    // "three" was never touched: no passes and its bytes unchanged.
    EXPECT_EQ(m_passes["three"], 0);
    // Only the finished file leaves the list; the other two keep their order.
    ASSERT_EQ(list()->rowCount(), 2);
    EXPECT_EQ(rowText(0, 0), QString::fromStdString(" " + file("two")));
    EXPECT_EQ(rowText(1, 0), QString::fromStdString(" " + file("three")));
    // A cancelled run does not produce the partial-failure warning.
    for (const tShownMessage& shown : m_messages.m_shown)
        EXPECT_NE(shown.text, "Some files could not be wiped");
}

TEST_F(WipeManager, AFileThatCannotBeOverwrittenIsReportedAndStaysListed) {
    // A running program's file cannot be opened for writing.
    fs::create_directory(file("tree"));
    fs::copy_file("/bin/sleep", file("tree/busy"));
    writeFile(file("tree/plain"), ToolsTest::mixedData(5000));
    QProcess busy;
    // The argument 30 keeps the copied program running well past the wipe, so its file stays busy
    // throughout.
    busy.start(QString::fromStdString(file("tree/busy")), {"30"});
    ASSERT_TRUE(busy.waitForStarted());

    m_files.m_answers = {QString::fromStdString(file("tree"))};
    press(kIdWipeAddFolder);
    auto ok = pressWhenEnabled(1);
    press(kIdOk);
    // The process is killed only after press returns, so the file was in use during the whole run.
    busy.kill();
    busy.waitForFinished();
    EXPECT_TRUE(ok->done());
    // The first message is the confirmation and the second is the warning.
    ASSERT_EQ(m_messages.m_shown.size(), 2u);
    EXPECT_EQ(m_messages.m_shown[1].text.rfind("Some files could not be wiped\r\n", 0), 0u);
    // The warning names the file that failed.
    EXPECT_NE(m_messages.m_shown[1].text.find(file("tree/busy")), std::string::npos);
    EXPECT_EQ(m_messages.m_shown[1].caption, "Warning");
    EXPECT_FALSE(fs::exists(file("tree/plain")));
    EXPECT_TRUE(fs::exists(file("tree/busy")));
    // The file and the folder that still holds it stay listed.
    ASSERT_EQ(list()->rowCount(), 2);
    EXPECT_EQ(rowText(0, 0), QString::fromStdString(" " + file("tree/busy")));
    EXPECT_EQ(rowText(1, 0), QString::fromStdString(" " + file("tree")));
}

TEST_F(WipeManager, EditingTheListAndSayingNoChangeNothingOnDisk) {
    fs::create_directory(file("folder"));
    writeFile(file("folder/inside"), ToolsTest::mixedData(1536));
    writeFile(file("single"), ToolsTest::mixedData(1024));
    // Dropped paths, one of them twice: listed once.
    m_dialog.importDropped({QString::fromStdString(file("single")),
                            QString::fromStdString(file("folder")),
                            QString::fromStdString(file("single"))});
    // "single" is listed once despite being dropped twice. The folder adds two rows: its file and
    // the folder itself.
    ASSERT_EQ(list()->rowCount(), 3);
    // The size threshold shows here: 1024 stays "1024 bytes", while 1536 becomes "1.50 KB".
    EXPECT_EQ(rowText(0, 1), "1024 bytes");
    EXPECT_EQ(rowText(1, 1), "1.50 KB");

    // Answers the confirmation with No; the wipe must not start and the list must stay as it is.
    m_messages.m_answers = {PelkUtilities::IdNo};
    press(kIdOk);
    EXPECT_EQ(m_messages.m_shown.size(), 1u);
    EXPECT_EQ(list()->rowCount(), 3);

    // Row 0 is "single"; once it is removed, the folder's file moves up to row 0.
    list()->selectRow(0);
    press(kIdWipeRemove);
    ASSERT_EQ(list()->rowCount(), 2);
    EXPECT_EQ(rowText(0, 0), QString::fromStdString(" " + file("folder/inside")));
    press(kIdWipeClear);
    EXPECT_EQ(list()->rowCount(), 0);
    // With the list cleared, OK shows no confirmation, so the message count stays at the earlier
    // one.
    press(kIdOk); // an empty list asks nothing
    EXPECT_EQ(m_messages.m_shown.size(), 1u);
    EXPECT_TRUE(fs::exists(file("single")));
    EXPECT_TRUE(fs::exists(file("folder/inside")));
}

} // namespace
