// The desktop services the program talks to, played by the tests' own fakes on private buses
// and a compositor of the tests' own: idle time from each source, the screen lock and sleep
// from logind and the screen saver, notifications and the portal's global shortcuts.
#include "fakedesktop/FakeCompositor.h"
#include "fakedesktop/FakeDesktop.h"
#include "PrivateXServer.h"
#include "testsupport/TempDir.h"
#include "ui/HotKeys.h"
#include "ui/IdleTime.h"
#include "ui/Notifications.h"
#include "ui/Session.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Desktop::IdleSource;
using Desktop::Testing::FakeCompositor;
using Desktop::Testing::FakeDesktop;
using Desktop::Testing::PrivateBuses;
using Desktop::Testing::waitFor;
using TestSupport::ScopedEnvironment;
using TestSupport::TempDir;
namespace Fake = Desktop::Testing;

// Each test starts with the four session variables unset, so the host's own session cannot steer
// which sources are picked; tests set the ones they need with their own ScopedEnvironment.
class DesktopSession : public ::testing::Test {
protected:
    void SetUp() override {
        // If the private buses could not be set up, the reason is non-empty and every test in the
        // fixture skips with it.
        if (!PrivateBuses::instance().why().empty())
            GTEST_SKIP() << PrivateBuses::instance().why();
    }
    // A session of neither kind unless a test says so.
    ScopedEnvironment m_wayland{"WAYLAND_DISPLAY", nullptr};
    ScopedEnvironment m_type{"XDG_SESSION_TYPE", nullptr};
    ScopedEnvironment m_display{"DISPLAY", nullptr};
    ScopedEnvironment m_sessionId{"XDG_SESSION_ID", nullptr};
};

// ---- idle time ----

struct tIdleCase {
    const char* name;
    const char* sessionType; // XDG_SESSION_TYPE
    bool compositor;         // WAYLAND_DISPLAY names our compositor
    bool notifier;           // it offers idle notifications
    bool xServer;            // DISPLAY names a private X server
    // Bitwise OR of the fake services to put on the bus; 0 puts none.
    unsigned services;
    IdleSource expected;
};

// The table fixes the order of preference: Wayland notifier, then screen saver, then Mutter. An X
// server counts only in an x11 session.
TEST_F(DesktopSession, IdleSourceFollowsTheSessionAndNeverAsksXWayland) {
    // Case five has a compositor without notifications and a running X server but no
    // XDG_SESSION_TYPE; expecting None shows that WAYLAND_DISPLAY alone marks the session as
    // Wayland, and X is then not asked.
    const tIdleCase cases[] = {
        {"wayland notifier first", "wayland", true, true, false,
         Fake::ScreenSaverService | Fake::MutterIdle, IdleSource::Wayland},
        {"compositor without notifier: screen saver", "wayland", true, false, false,
         Fake::ScreenSaverService | Fake::MutterIdle, IdleSource::ScreenSaver},
        {"then GNOME's monitor", "wayland", false, false, false, Fake::MutterIdle,
         IdleSource::Mutter},
        {"wayland with an X server but nothing else", "wayland", false, false, true, 0,
         IdleSource::None},
        {"WAYLAND_DISPLAY alone makes it wayland", nullptr, true, false, true, 0,
         IdleSource::None},
        {"x11 session: the X server", "x11", false, false, true, Fake::ScreenSaverService,
         IdleSource::X11},
        {"x11 session without X: the screen saver", "x11", false, false, false,
         Fake::ScreenSaverService, IdleSource::ScreenSaver},
        {"nothing at all", nullptr, false, false, false, 0, IdleSource::None},
    };
    TempDir dir("quorlin-wayland");
    for (const tIdleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Desktop::Testing::PrivateXServer> x;
        // An X server that cannot start skips the whole test, not just this case.
        if (c.xServer) {
            x.emplace();
            if (!x->running())
                GTEST_SKIP() << x->why();
        }
        std::optional<FakeCompositor> compositor;
        std::optional<ScopedEnvironment> waylandDisplay;
        if (c.compositor) {
            // Every case uses the same socket name, since the previous case's compositor is
            // destroyed at the end of its loop pass.
            compositor.emplace(dir.file("wayland-0"), c.notifier);
            ASSERT_TRUE(compositor->running());
            waylandDisplay.emplace("WAYLAND_DISPLAY", dir.file("wayland-0"));
        }
        ScopedEnvironment type("XDG_SESSION_TYPE", c.sessionType);
        FakeDesktop fakes(c.services);
        // The monitor is built last, after every source for this case is in place, and is
        // destroyed first at the end of the pass.
        Desktop::IdleMonitor monitor;
        EXPECT_EQ(monitor.source(), c.expected);
    }
}

TEST_F(DesktopSession, IdleTimeThroughEachBusClock) {
    struct Case {
        const char* name;
        unsigned service;
        IdleSource source;
    };
    const Case cases[] = {{"screen saver", Fake::ScreenSaverService, IdleSource::ScreenSaver},
                          {"GNOME", Fake::MutterIdle, IdleSource::Mutter}};
    // A Wayland session with no compositor, so only the bus clocks are candidates.
    ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop fakes(c.service);
        // Both fakes get values, but only the one service on the bus is asked.
        fakes.record().screenSaverIdle = 61000;
        fakes.record().mutterIdle = 7200000; // beyond 32 bits of microseconds, not of ms
        Desktop::IdleMonitor monitor;
        ASSERT_EQ(monitor.source(), c.source);
        // Mutter's 7200000 ms is two hours, or 7.2e9 microseconds, which is more than 4294967295,
        // so this checks that the value arrives untruncated.
        EXPECT_EQ(monitor.idleMilliseconds(),
                  c.source == IdleSource::ScreenSaver ? 61000u : 7200000u);
        fakes.record().screenSaverIdle = 5;
        fakes.record().mutterIdle = 5;
        EXPECT_EQ(monitor.idleMilliseconds(), 5u) << "asked afresh each time";
    }
    // With no services and no session variables there is no source, and the idle time is unknown
    // rather than zero.
    FakeDesktop none(0);
    Desktop::IdleMonitor monitor;
    EXPECT_EQ(monitor.source(), IdleSource::None);
    EXPECT_FALSE(monitor.idleMilliseconds());
}

TEST_F(DesktopSession, WaylandIdleCountsFromTheCompositorsIdledUntilResumed) {
    TempDir dir("quorlin-wayland");
    FakeCompositor compositor(dir.file("wayland-0"), true);
    ASSERT_TRUE(compositor.running());
    ScopedEnvironment display("WAYLAND_DISPLAY", dir.file("wayland-0"));
    Desktop::IdleMonitor monitor;
    ASSERT_EQ(monitor.source(), IdleSource::Wayland);
    // Exactly one idle notification is requested, with a non-zero timeout.
    ASSERT_EQ(compositor.requestedTimeouts().size(), 1u);
    EXPECT_GT(compositor.requestedTimeouts()[0], 0u);
    EXPECT_EQ(monitor.idleMilliseconds(), 0u) << "not idle until the compositor says so";

    compositor.sendIdled();
    // The compositor says it after the threshold without input: that much is idle already.
    ASSERT_TRUE(waitFor([&] {
        return monitor.idleMilliseconds().value_or(0) >= compositor.requestedTimeouts()[0];
    }));
    // Resumed must bring the count back to zero rather than leave it running.
    compositor.sendResumed();
    ASSERT_TRUE(waitFor([&] { return monitor.idleMilliseconds() == 0u; }));
}

TEST_F(DesktopSession, WaylandIdleSaysUnknownOnceTheCompositorIsGone) {
    TempDir dir("quorlin-wayland");
    // Held in an optional so reset() can destroy the compositor mid-test, closing the socket under
    // the monitor.
    std::optional<FakeCompositor> compositor(std::in_place, dir.file("wayland-0"), true);
    ScopedEnvironment display("WAYLAND_DISPLAY", dir.file("wayland-0"));
    Desktop::IdleMonitor monitor;
    ASSERT_EQ(monitor.source(), IdleSource::Wayland);
    compositor->sendIdled();
    // First make sure the idled state arrived, so the later check concerns the lost connection and
    // not a state that was never set.
    ASSERT_TRUE(waitFor([&] { return monitor.idleMilliseconds().value_or(0) > 0; }));
    compositor.reset();
    // Never "idle for ever" from a stale state: a lost compositor is not a person away.
    ASSERT_TRUE(waitFor([&] { return !monitor.idleMilliseconds().has_value(); }));
}

// ---- lock and sleep ----

TEST_F(DesktopSession, LockComesFromLogindAndTheScreenSaverButNotFromAnyoneElse) {
    // Logind and the screen saver are both present, so both lock sources are watched.
    FakeDesktop fakes(Fake::Logind | Fake::ScreenSaverService);
    Desktop::SessionWatcher watcher;
    fakes.settle(); // the bus has our watcher's match rules before anything is sent
    EXPECT_TRUE(watcher.lockWatched());
    EXPECT_TRUE(watcher.sleepWatched());
    {
        std::lock_guard<std::mutex> guard(fakes.record().lock);
        // With XDG_SESSION_ID unset by the fixture, the watcher asks logind for the session of its
        // own process id.
        EXPECT_EQ(fakes.record().sessionAskedFor, QStringLiteral("pid:%1").arg(::getpid()));
    }
    QSignalSpy locked(&watcher, &Desktop::SessionWatcher::locked);
    QSignalSpy sleep(&watcher, &Desktop::SessionWatcher::preparingForSleep);

    struct Step {
        const char* name;
        std::function<void()> send;
        // The expected running total of locked signals after the step, not a count for this step
        // alone.
        int locks;
    };
    // Only events that mean locking count: Lock, LockedHint true and the screen saver turning on
    // each add one, while LockedHint false, the screen saver turning off and the impostor's
    // signals leave the total unchanged.
    const Step steps[] = {
        {"logind Lock", [&] { fakes.sendLock(); }, 1},
        {"LockedHint true", [&] { fakes.sendLockedHint(true); }, 2},
        {"LockedHint false", [&] { fakes.sendLockedHint(false); }, 2},
        {"screen saver on", [&] { fakes.sendScreenSaverActive(true); }, 3},
        {"screen saver off", [&] { fakes.sendScreenSaverActive(false); }, 3},
        {"impostors", [&] { fakes.sendLockAsImpostor(); }, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.send();
        fakes.settle();
        EXPECT_EQ(locked.count(), step.locks);
    }
    // No step sends logind's own PrepareForSleep, so any preparingForSleep would have come from
    // the impostor.
    EXPECT_EQ(sleep.count(), 0) << "the impostor's sleep was taken";
}

TEST_F(DesktopSession, OwnSessionIsLookedUpByItsIdWhereTheSessionNamesIt) {
    // A session id in the environment is used as it stands, instead of the pid lookup of the
    // previous test.
    ScopedEnvironment id("XDG_SESSION_ID", "c7");
    FakeDesktop fakes(Fake::Logind);
    Desktop::SessionWatcher watcher;
    std::lock_guard<std::mutex> guard(fakes.record().lock);
    EXPECT_EQ(fakes.record().sessionAskedFor, "id:c7");
}

TEST_F(DesktopSession, SleepDelayIsTakenOnceAndLetGo) {
    FakeDesktop fakes(Fake::Logind);
    Desktop::SessionWatcher watcher;
    fakes.settle();
    QSignalSpy sleep(&watcher, &Desktop::SessionWatcher::preparingForSleep);
    // true is the going-to-sleep side of the signal and is passed on as the first argument.
    fakes.sendPrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return sleep.count() == 1; }));
    EXPECT_EQ(sleep.at(0).at(0).toBool(), true);

    ASSERT_TRUE(watcher.holdSleep());
    // Holding twice succeeds without taking a second inhibitor.
    ASSERT_TRUE(watcher.holdSleep()) << "a second hold keeps the one lock";
    EXPECT_TRUE(watcher.sleepHeld());
    ASSERT_EQ(fakes.inhibitorsTaken(), 1u);
    {
        std::lock_guard<std::mutex> guard(fakes.record().lock);
        // The inhibitor is a delay lock on sleep, taken in the program's name.
        EXPECT_EQ(fakes.record().inhibits.at(0), "sleep/delay/Quorlin");
    }
    EXPECT_FALSE(fakes.inhibitorReleased(0));
    // Releasing clears the held state at once; the fake sees the inhibitor released only after the
    // release reaches it.
    watcher.releaseSleep();
    EXPECT_FALSE(watcher.sleepHeld());
    EXPECT_TRUE(waitFor([&] { return fakes.inhibitorReleased(0); }));
}

// Without logind on the bus nothing can be watched, and holdSleep fails.
TEST_F(DesktopSession, WithoutLogindNothingIsWatchedAndNoLockIsHeld) {
    FakeDesktop fakes(0);
    Desktop::SessionWatcher watcher;
    EXPECT_FALSE(watcher.lockWatched());
    EXPECT_FALSE(watcher.sleepWatched());
    EXPECT_FALSE(watcher.holdSleep());
    EXPECT_FALSE(watcher.sleepHeld());
}

// ---- notifications ----

TEST_F(DesktopSession, NotificationReachesTheServer) {
    FakeDesktop fakes(Fake::Notifications);
    // The summary and body arrive unchanged, and notify fills in the application name.
    ASSERT_TRUE(Desktop::notify("Disks unmounted", "S: /media/quorlin/S"));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> guard(fakes.record().lock);
        return !fakes.record().notifications.empty();
    }));
    std::lock_guard<std::mutex> guard(fakes.record().lock);
    EXPECT_EQ(fakes.record().notifications[0].appName, "Quorlin");
    EXPECT_EQ(fakes.record().notifications[0].summary, "Disks unmounted");
    EXPECT_EQ(fakes.record().notifications[0].body, "S: /media/quorlin/S");
}

// ---- global shortcuts through the portal ----

TEST_F(DesktopSession, PortalBindsBothKeysWithDescriptionsAndReportsActivation) {
    // A Wayland session with the portal present is what selects Portal support.
    ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
    FakeDesktop fakes(Fake::Portal);
    ASSERT_EQ(Desktop::hotKeySupport(), Desktop::HotKeySupport::Portal);
    Desktop::HotKeys keys;
    ASSERT_EQ(keys.support(), Desktop::HotKeySupport::Portal);
    QSignalSpy activated(&keys, &Desktop::HotKeys::activated);

    // Keys are given as modifiers plus a key code: 'U' with Control and Shift becomes
    // CTRL+SHIFT+u, and 0x70 with Control and Alt becomes CTRL+ALT+F1, as checked below; the first
    // number is the id that activated reports.
    ASSERT_TRUE(keys.registerHotKey(0xC000, Desktop::ModControl | Desktop::ModShift, 'U',
                                    "HK_UnmountAll", "Unmount all containers"));
    ASSERT_TRUE(keys.registerHotKey(0xC001, Desktop::ModControl | Desktop::ModAlt, 0x70,
                                    "HK_UnmountAllForcibly", "Unmount all containers forcibly"));
    // The same modifiers and key as the first registration are refused, even under a new id.
    EXPECT_FALSE(keys.registerHotKey(0xC002, Desktop::ModControl | Desktop::ModShift, 'U'))
        << "one combination, one action";
    EXPECT_TRUE(keys.isRegistered(0xC000));

    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> guard(fakes.record().lock);
        return !fakes.record().binds.empty();
    }));
    QString session;
    {
        std::lock_guard<std::mutex> guard(fakes.record().lock);
        ASSERT_EQ(fakes.record().binds.size(), 1u) << "the two keys go in one request";
        const auto& bound = fakes.record().binds[0];
        ASSERT_EQ(bound.size(), 2u);
        EXPECT_EQ(bound[0].id, "HK_UnmountAll");
        EXPECT_EQ(bound[0].description, "Unmount all containers");
        EXPECT_EQ(bound[0].trigger, "CTRL+SHIFT+u");
        EXPECT_EQ(bound[1].id, "HK_UnmountAllForcibly");
        EXPECT_EQ(bound[1].trigger, "CTRL+ALT+F1");
        // The portal session path is kept so that an activation the keys must accept can be sent.
        session = fakes.record().lastSession;
    }
    // Activations are sent only once the keys know the bind has completed.
    ASSERT_TRUE(waitFor([&] { return keys.portalBound(); }));

    // An activation for a session path that is not ours must be dropped.
    fakes.sendShortcutActivated("/org/freedesktop/portal/desktop/session/other/x",
                                "HK_UnmountAll");
    fakes.sendShortcutActivated(session, "HK_UnmountAllForcibly");
    ASSERT_TRUE(waitFor([&] { return activated.count() >= 1; }));
    ASSERT_EQ(activated.count(), 1) << "another session's shortcut is not ours";
    // The activated signal carries the id given at registration, not the portal's shortcut name.
    EXPECT_EQ(activated.at(0).at(0).toInt(), 0xC001);

    // Unregistering rebinds what is left: a second bind request holding the one remaining
    // shortcut, in a newly created portal session.
    keys.unregisterHotKey(0xC001);
    EXPECT_FALSE(keys.isRegistered(0xC001));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> guard(fakes.record().lock);
        return fakes.record().binds.size() == 2;
    }));
    std::lock_guard<std::mutex> guard(fakes.record().lock);
    EXPECT_EQ(fakes.record().binds[1].size(), 1u);
    EXPECT_EQ(fakes.record().sessionsCreated, 2);
}

// An X server is running, yet a Wayland session without the portal offers no hot keys; X is not
// used as a fallback.
TEST_F(DesktopSession, WaylandWithoutThePortalHasNoHotKeysEvenWithXWayland) {
    Desktop::Testing::PrivateXServer x;
    if (!x.running())
        GTEST_SKIP() << x.why();
    ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
    FakeDesktop fakes(0);
    EXPECT_EQ(Desktop::hotKeySupport(), Desktop::HotKeySupport::None);
    Desktop::HotKeys keys;
    EXPECT_EQ(keys.support(), Desktop::HotKeySupport::None);
    EXPECT_FALSE(keys.registerHotKey(1, Desktop::ModControl | Desktop::ModShift, 'U'));
}

// Builds portal trigger strings from modifiers and key codes: letters become lower case, Win is
// spelled LOGO, and a key with no name gives an empty string.
TEST(PortalTrigger, KeysAreSpelledTheDesktopsWay) {
    struct Case {
        unsigned modifiers;
        unsigned vk;
        const char* trigger;
    };
    const Case cases[] = {
        {Desktop::ModControl | Desktop::ModShift, 'U', "CTRL+SHIFT+u"},
        {Desktop::ModAlt | Desktop::ModWin, '7', "ALT+LOGO+7"},
        {Desktop::ModControl, 0x87, "CTRL+F24"},
        {Desktop::ModShift, 0x2E, "SHIFT+Delete"},
        {0, 0x61, "KP_1"},
        {Desktop::ModControl, 0xFF, ""}, // no name: the person chooses in the portal
    };
    for (const Case& c : cases)
        EXPECT_EQ(Desktop::portalTrigger(c.modifiers, c.vk), QString::fromLatin1(c.trigger))
            << c.vk;
}

} // namespace
