// Where the desktop tells no idle time, the program says once that auto unmount cannot work,
// and only when auto unmount is on.
#include "frame/SessionWatch.h"
#include "testsupport/TempDir.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_warnings;

void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg)
        g_warnings.push_back(text.toStdString());
}

TEST(SessionWatchLog, NoIdleClockIsLoggedOnceWhileAutoUnmountIsOn) {
    // A desktop with nothing: no X, no Wayland, no session bus.
    TestSupport::ScopedEnvironment display("DISPLAY", nullptr);
    TestSupport::ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
    TestSupport::ScopedEnvironment type("XDG_SESSION_TYPE", nullptr);
    TestSupport::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    TestSupport::ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    QuorlinCore::tOptions options;
    QuorlinGui::CSessionWatch watch(options, nullptr, nullptr, nullptr);

    watch.update();
    EXPECT_TRUE(g_warnings.empty()) << "off: nothing to say";
    options.autoUnmount = true;
    for (int i = 0; i < 3; ++i)
        watch.update();
    qInstallMessageHandler(previous);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find("auto unmount cannot work"), std::string::npos) << g_warnings[0];

    EXPECT_TRUE(watch.unmountAutomatically(QuorlinGui::CSessionWatch::Reason::Lock).empty())
        << "no drive control: nothing to unmount";
}

} // namespace
