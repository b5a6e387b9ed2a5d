// The two global hot keys of the main window: a press reaches its handler through the dispatch
// and unmounts; the options dialog's OK moves the grabs at once (on an X server of our own).
#include "GuiFixture.h"

#include "CWizard.h"
#include "PrivateXServer.h"
#include "frame/CMainFrame.h"
#include "options/CHotKeyEdit.h"
#include "options/OptionsPages.h"
#include "ui/ControlId.h"
#include "ui/HotKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

using namespace GuiTests;
using QuorlinGui::CMainFrame;
namespace P = QuorlinGui::OptionsPages;

namespace {

struct tStoredKey {
    const char* name;
    bool enabled;
    uint16_t virtualKey;
    uint16_t modifiers;
};

class HotKeyWindow : public GuiSystemFixture {
protected:
    void TearDown() override {
        m_frame.reset();
        GuiSystemFixture::TearDown();
    }

    // Settings as a previous run left them, then the window's start reads and registers them.
    void startWith(const std::vector<tStoredKey>& keys) {
        QuorlinCore::tOptions stored;
        for (const tStoredKey& key : keys)
            stored.addHotKey(key.name, {}, key.virtualKey, key.modifiers)->enabled = key.enabled;
        stored.save();
        m_frame = std::make_unique<CMainFrame>(m_options, getPelkDriveControl());
        m_frame->show();
        m_frame->start();
    }

    uint16_t atomOf(const char* name) const { return m_options.findHotKey(name)->atom; }
    size_t mounted() {
        m_frame->refreshDrives();
        return m_frame->mountedRows().size();
    }

    QuorlinCore::tOptions m_options;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(HotKeyWindow, APressRunsItsHandlerThroughTheDispatch) {
    startWith({{"HK_UnmountAll", true, 0x55, 5}, {"HK_UnmountAllForcibly", true, 0x47, 5}});
    const uint16_t ask = atomOf("HK_UnmountAll");
    const uint16_t force = atomOf("HK_UnmountAllForcibly");
    ASSERT_NE(ask, 0) << "enabled records keep their id even where the grab failed";
    ASSERT_NE(force, 0);
    ASSERT_NE(ask, force);

    m_frame->dispatchHotKey(ask); // nothing mounted: nothing asked
    EXPECT_TRUE(m_asked.empty());

    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'K'), 0);
    ASSERT_EQ(mountFromAnotherProcess("second.qvc", 'L'), 0);
    ASSERT_EQ(mounted(), 2u);
    for (int id : {0, 1, ask + force}) // no record has these ids
        m_frame->dispatchHotKey(id);
    m_answers = {PelkUtilities::IdNo};
    m_frame->dispatchHotKey(ask);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].text.rfind("Are you sure to unmount all virtual disks?\r\n", 0), 0u)
        << m_asked[0].text;
    EXPECT_EQ(m_asked[0].caption, "Warning");
    EXPECT_EQ(mounted(), 2u);

    m_answers = {PelkUtilities::IdYes};
    m_frame->dispatchHotKey(ask);
    EXPECT_EQ(m_asked.size(), 2u);
    EXPECT_EQ(mounted(), 0u);

    // The forcible key asks nothing, even with a file held open on the disk.
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'K'), 0);
    const int file = ::open((drive('K') + "/held.txt").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(mounted(), 1u);
    m_asked.clear();
    m_frame->dispatchHotKey(force);
    ::close(file);
    EXPECT_TRUE(m_asked.empty());
    EXPECT_EQ(mounted(), 0u);

    m_frame.reset(); // the window's end gives the ids back
    EXPECT_EQ(atomOf("HK_UnmountAll"), 0);
    EXPECT_EQ(atomOf("HK_UnmountAllForcibly"), 0);
}

TEST_F(HotKeyWindow, DisabledKeysAreNeitherRegisteredNorDispatched) {
    startWith({{"HK_UnmountAll", false, 0x55, 5}, {"HK_UnmountAllForcibly", true, 0x47, 5}});
    EXPECT_EQ(atomOf("HK_UnmountAll"), 0);
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'K'), 0);
    ASSERT_EQ(mounted(), 1u);
    m_frame->dispatchHotKey(0);
    EXPECT_TRUE(m_asked.empty());
    EXPECT_EQ(mounted(), 1u);
}

// Presses OK in the options dialog once it runs, after edit changed the pages.
void whenOptionsOpen(const std::function<void(PelkWizard::CWizard&)>& edit) {
    QTimer::singleShot(0, [edit] {
        auto* wizard = qobject_cast<PelkWizard::CWizard*>(QApplication::activeModalWidget());
        ASSERT_NE(wizard, nullptr);
        edit(*wizard);
        Desktop::findControl<QPushButton>(wizard, PelkWizard::kIdOk)->click();
    });
}

TEST_F(HotKeyWindow, OkInTheOptionsMovesTheGrabsAtOnce) {
    Desktop::Testing::PrivateXServer server;
    if (!server.running())
        GTEST_SKIP() << server.why();
    // Both on Shift+Alt+U: the second registration fails, only the first key reacts.
    startWith({{"HK_UnmountAll", true, 0x55, 5}, {"HK_UnmountAllForcibly", true, 0x55, 5}});
    EXPECT_TRUE(m_frame->isHotKeyGrabbed("HK_UnmountAll"));
    EXPECT_FALSE(m_frame->isHotKeyGrabbed("HK_UnmountAllForcibly"));
    Desktop::HotKeys otherProgram;
    EXPECT_FALSE(otherProgram.registerHotKey(1, Desktop::ModShift | Desktop::ModAlt, 'U'));

    whenOptionsOpen([](PelkWizard::CWizard& wizard) {
        wizard.findChild<QTabWidget*>()->setCurrentIndex(P::HotKeys);
        auto* page = wizard.page(P::HotKeys);
        QTest::keyClick(Desktop::findControl<QuorlinGui::CHotKeyEdit>(page, P::IdUnmountAllKey),
                        Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier);
        Desktop::findControl<QCheckBox>(page, P::IdUnmountAllForciblyEnabled)->click();
    });
    m_frame->onCommand(QuorlinGui::IdOptions);

    EXPECT_TRUE(m_frame->isHotKeyGrabbed("HK_UnmountAll"));
    EXPECT_EQ(atomOf("HK_UnmountAllForcibly"), 0);
    EXPECT_FALSE(otherProgram.registerHotKey(2, Desktop::ModControl | Desktop::ModAlt, 0x76))
        << "the new key is ours";
    EXPECT_TRUE(otherProgram.registerHotKey(3, Desktop::ModShift | Desktop::ModAlt, 'U'))
        << "the old key is free";

    // Cancel changes nothing, grabs included.
    QTimer::singleShot(0, [] {
        auto* wizard = qobject_cast<PelkWizard::CWizard*>(QApplication::activeModalWidget());
        ASSERT_NE(wizard, nullptr);
        Desktop::findControl<QCheckBox>(wizard->page(0), P::IdMinimizeOnClose)->click();
        Desktop::findControl<QPushButton>(wizard, PelkWizard::kIdCancel)->click();
    });
    EXPECT_FALSE(m_frame->showOptions());
    EXPECT_TRUE(m_frame->isHotKeyGrabbed("HK_UnmountAll"));
    EXPECT_TRUE(m_options.minimizeOnClose);
}

} // namespace
