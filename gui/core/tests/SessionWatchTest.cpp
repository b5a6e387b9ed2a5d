// Unmounting without a command on a running system, with the desktop played by the tests' own
// logind and notification server on private buses: the screen locks, the computer sleeps (with
// logind's delay lock held while it matters), the person is away; real disks go and the
// notification says which and why.
#include "GuiFixture.h"

#include "fakedesktop/FakeDesktop.h"
#include "frame/CContainerList.h"
#include "frame/CMainFrame.h"
#include "frame/SessionWatch.h"

#include <fcntl.h>
#include <unistd.h>

using namespace GuiTests;
using namespace QuorlinGui;
using Desktop::Testing::FakeDesktop;
using Desktop::Testing::PrivateBuses;
using Desktop::Testing::waitFor;
namespace Fake = Desktop::Testing;

// Each test gets a main window started against a fake logind and notification server. Tests change
// m_options after the frame is built and expect the frame to act on the new values.
class SessionUnmount : public GuiSystemFixture {
protected:
    // When PrivateBuses gives a non-empty reason, the whole test is skipped before the base
    // fixture does anything.
    void SetUp() override {
        // The buses first: the window's watchers connect to them when it is made.
        if (const std::string why = PrivateBuses::instance().why(); !why.empty())
            GTEST_SKIP() << why;
        GuiSystemFixture::SetUp();
        // When the base set-up skipped or failed, the fakes and frame stay null; TearDown resets
        // null pointers without harm.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The fakes exist before the frame starts, so the frame's watchers find both services.
        // settle lets start-up traffic finish before the test sends signals.
        m_fakes = std::make_unique<FakeDesktop>(Fake::Logind | Fake::Notifications);
        m_frame = std::make_unique<CMainFrame>(m_options, getPelkDriveControl());
        m_frame->start();
        m_fakes->settle();
    }
    void TearDown() override {
        // The frame goes before the fakes, so its release of the sleep inhibitor still reaches the
        // fake logind's record (AStartWithADiskMountedHoldsTheSleepDelayAtOnce relies on this).
        m_frame.reset();
        m_fakes.reset();
        GuiSystemFixture::TearDown();
    }

    // A letter counts as mounted while drive control still returns a drive for it.
    static bool mounted(char letter) { return getPelkDriveControl()->getDrive(letter) != nullptr; }

    std::vector<Fake::tNotification> notifications() {
        // A copy is taken under the record's lock, because the fake server may append while the
        // test reads.
        std::lock_guard<std::mutex> guard(m_fakes->record().lock);
        return m_fakes->record().notifications;
    }
    bool notified(size_t count) {
        // Gives false if waitFor gives up before count notifications have arrived.
        return waitFor([&] { return notifications().size() >= count; });
    }

    QuorlinCore::tOptions m_options;
    std::unique_ptr<FakeDesktop> m_fakes;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(SessionUnmount, ALockUnmountsEveryDiskForciblyOnlyWhenAsked) {
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    ASSERT_EQ(mountFromAnotherProcess("second.qvc", 'Q'), 0);
    m_frame->refreshDrives();
    // An open file on P makes its unmount a forced one.
    COpenFile busy(drive('P') + "/busy.txt");
    ASSERT_TRUE(busy.ok());

    // Off (the default): no lock signal unmounts anything.
    m_fakes->sendLock();
    m_fakes->sendLockedHint(true);
    m_fakes->settle();
    EXPECT_TRUE(mounted('P'));
    EXPECT_TRUE(mounted('Q'));
    EXPECT_TRUE(notifications().empty());

    m_options.unmountOnLock = true;
    m_fakes->sendLock();
    // Both disks must go, busy P included, with no question put and no entry left in the mounted
    // list.
    ASSERT_TRUE(waitFor([] { return !mounted('P') && !mounted('Q'); }))
        << "a locked screen cannot answer: the disk in use goes too";
    EXPECT_TRUE(m_asked.empty());
    EXPECT_EQ(m_frame->mountedList()->topLevelItemCount(), 0);
    ASSERT_TRUE(notified(1));
    const Fake::tNotification note = notifications()[0];
    EXPECT_EQ(note.summary, "Encrypted disks unmounted");
    const QString body = note.body;
    EXPECT_TRUE(body.startsWith("The screen was locked.\n")) << body.toStdString();
    // Each disk must appear as a line "letter: mount point (container path)".
    for (const auto& [letter, file] : {std::pair{'P', "first.qvc"}, std::pair{'Q', "second.qvc"}}) {
        const QString line = QStringLiteral("%1: %2 (%3)")
                                 .arg(QChar::fromLatin1(letter),
                                      QString::fromStdString(drive(letter)),
                                      QString::fromStdString(container(file)));
        EXPECT_TRUE(body.contains(line)) << body.toStdString() << "\nlacks " << line.toStdString();
    }

    // The hint that comes with the same lock finds nothing left: no second notification.
    m_fakes->sendLockedHint(true);
    m_fakes->settle();
    EXPECT_EQ(notifications().size(), 1u);
}

TEST_F(SessionUnmount, SleepWaitsForTheUnmountThroughTheDelayLock) {
    m_options.unmountOnSleep = true;
    m_frame->refreshDrives();
    // With no disk mounted, no inhibitor is taken even though the option is on.
    EXPECT_EQ(m_fakes->inhibitorsTaken(), 0u) << "nothing mounted: the computer need not wait";

    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    m_frame->refreshDrives();
    ASSERT_EQ(m_fakes->inhibitorsTaken(), 1u);
    {
        std::lock_guard<std::mutex> guard(m_fakes->record().lock);
        // The recorded inhibit names sleep, delay mode and the program.
        EXPECT_EQ(m_fakes->record().inhibits.at(0), "sleep/delay/Quorlin");
    }
    m_frame->refreshDrives();
    // Refreshing while the lock is held must not take a second one.
    EXPECT_EQ(m_fakes->inhibitorsTaken(), 1u) << "one lock while it is held";
    EXPECT_FALSE(m_fakes->inhibitorReleased(0));

    COpenFile busy(drive('P') + "/busy.txt");
    ASSERT_TRUE(busy.ok());
    m_fakes->sendPrepareForSleep(true);
    // P must be gone by the time the release is seen, and the notification must begin with the
    // sleep reason.
    ASSERT_TRUE(waitFor([&] { return m_fakes->inhibitorReleased(0); }));
    EXPECT_FALSE(mounted('P')) << "the lock was let go before the disk was gone";
    ASSERT_TRUE(notified(1));
    EXPECT_TRUE(notifications()[0].body.startsWith("The computer is going to sleep.\nP: "))
        << notifications()[0].body.toStdString();
    busy.close();

    // Awake, with a disk again: held again for the next sleep.
    ASSERT_EQ(mountFromAnotherProcess("second.qvc", 'Q'), 0);
    // Waking with Q mounted takes a new inhibitor, index 1 in the record.
    m_fakes->sendPrepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return m_fakes->inhibitorsTaken() == 2; }));
    EXPECT_FALSE(m_fakes->inhibitorReleased(1));

    // Turned off: the computer need not wait for us any more.
    m_options.unmountOnSleep = false;
    // With the option off, the refresh lets the held inhibitor go, and a later sleep signal leaves
    // Q mounted.
    m_frame->refreshDrives();
    EXPECT_TRUE(waitFor([&] { return m_fakes->inhibitorReleased(1); }));
    m_fakes->sendPrepareForSleep(true);
    m_fakes->settle();
    EXPECT_TRUE(mounted('Q'));
}

TEST_F(SessionUnmount, AStartWithADiskMountedHoldsTheSleepDelayAtOnce) {
    m_options.unmountOnSleep = true;
    // Saved so that the new frame's start loads it into the fresh options object, as the check
    // after start shows.
    m_options.save();
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    m_frame.reset();
    QuorlinCore::tOptions fresh;
    m_frame = std::make_unique<CMainFrame>(fresh, getPelkDriveControl());
    m_frame->start();
    EXPECT_TRUE(fresh.unmountOnSleep);
    // The inhibitor is taken during start itself, with no refreshDrives call.
    EXPECT_EQ(m_fakes->inhibitorsTaken(), 1u) << "no need to wait for a change of the disks";
    m_frame.reset();
    EXPECT_TRUE(waitFor([&] { return m_fakes->inhibitorReleased(0); }))
        << "a closed program lets the computer sleep";
}

TEST_F(SessionUnmount, IdleUnmountingNamesOnlyTheDisksThatWent) {
    uint64_t idle = 0;
    // The injected clock reports idle time in milliseconds, read by onIdleTick.
    m_frame->setIdleClock([&idle] { return idle; });
    ASSERT_EQ(mountFromAnotherProcess("first.qvc", 'P'), 0);
    ASSERT_EQ(mountFromAnotherProcess("second.qvc", 'Q'), 0);
    m_frame->refreshDrives();
    COpenFile busy(drive('P') + "/busy.txt");
    ASSERT_TRUE(busy.ok());

    m_options.autoUnmount = true;
    m_options.autoUnmountIdlePeriod = 15;
    // Here 15 * 60000 ms is exactly the 15-minute period, and reaching it is enough for the
    // unmount.
    idle = 15 * 60000;
    m_frame->onIdleTick();
    EXPECT_TRUE(mounted('P')) << "in use: nobody is there to be asked";
    EXPECT_FALSE(mounted('Q'));
    ASSERT_TRUE(notified(1));
    const QString body = notifications()[0].body;
    EXPECT_TRUE(body.startsWith("Nobody used the computer for 15 minutes.\nQ: "))
        << body.toStdString();
    EXPECT_FALSE(body.contains("P: ")) << body.toStdString();

    m_frame->onIdleTick(); // the busy disk stays and nothing else went: nothing to say
    m_fakes->settle();
    EXPECT_EQ(notifications().size(), 1u);
}
