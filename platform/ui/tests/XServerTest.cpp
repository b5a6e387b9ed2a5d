// Hot keys and idle time against a real X server of the test's own (Xvfb).
#include "PrivateXServer.h"
#include "ui/HotKeys.h"
#include "ui/IdleTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

class PrivateXServer : public ::testing::Test {
protected:
    void SetUp() override {
        m_server = std::make_unique<Desktop::Testing::PrivateXServer>();
        if (!m_server->running())
            GTEST_SKIP() << m_server->why();
    }
    void TearDown() override { m_server.reset(); }

    std::unique_ptr<Desktop::Testing::PrivateXServer> m_server;
};

TEST_F(PrivateXServer, HotKeysAreGrabbedOnceAcrossPrograms) {
    Desktop::HotKeys ours;
    EXPECT_TRUE(ours.registerHotKey(1, Desktop::ModControl | Desktop::ModShift, 'U'));
    EXPECT_TRUE(ours.isRegistered(1));
    EXPECT_FALSE(ours.registerHotKey(1, Desktop::ModAlt, 'D')) << "id in use";
    EXPECT_FALSE(ours.registerHotKey(2, Desktop::ModControl | Desktop::ModShift, 'U'))
        << "the same combination twice: the first keeps it";
    EXPECT_FALSE(ours.registerHotKey(3, Desktop::ModAlt, 0x5B)) << "no key for this code";

    Desktop::HotKeys otherProgram; // a connection of its own, like another program's
    EXPECT_FALSE(otherProgram.registerHotKey(1, Desktop::ModControl | Desktop::ModShift, 'U'))
        << "taken by another program";
    EXPECT_TRUE(otherProgram.registerHotKey(1, Desktop::ModControl | Desktop::ModAlt, 0x70));

    ours.unregisterHotKey(1);
    EXPECT_FALSE(ours.isRegistered(1));
    EXPECT_TRUE(otherProgram.registerHotKey(2, Desktop::ModControl | Desktop::ModShift, 'U'))
        << "free again once unregistered";
}

TEST_F(PrivateXServer, IdleTimeComesFromTheServer) {
    const std::optional<uint64_t> idle = Desktop::idleTimeIfKnown();
    ASSERT_TRUE(idle.has_value()) << "the server has the screen-saver extension";
    // The server was started a moment ago and nobody has touched it since.
    EXPECT_LT(*idle, 60u * 1000u);
}

} // namespace
