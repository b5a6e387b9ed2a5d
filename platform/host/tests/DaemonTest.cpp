// kernelhost as a command: one instance per runtime directory, status, stop, its log.
#include "testsupport/PrivateInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

using TestSupport::PrivateInstance;

namespace {

int runHostCommand(const PrivateInstance& host, const std::string& command) {
    std::string line = PrivateInstance::hostBinary() + " " + command +
                       " --runtime-dir=" + host.runtimeDir() + " --state-dir=" + host.stateDir() +
                       " >/dev/null 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Daemon, SecondInstanceOnTheSameRuntimeDirectoryIsRefused) {
    PrivateInstance host;
    ASSERT_TRUE(host.running());
    EXPECT_EQ(runHostCommand(host, "run"), 2);
    EXPECT_EQ(runHostCommand(host, "status"), 0);
    EXPECT_TRUE(std::filesystem::exists(host.runtimeDir() + "/kernel.sock"));
}

TEST(Daemon, StopEndsTheInstanceAndRemovesItsFiles) {
    PrivateInstance host;
    ASSERT_TRUE(host.running());
    EXPECT_EQ(runHostCommand(host, "stop"), 0);
    EXPECT_EQ(runHostCommand(host, "status"), 3);
    EXPECT_EQ(runHostCommand(host, "stop"), 3);
    EXPECT_FALSE(std::filesystem::exists(host.runtimeDir() + "/kernel.sock"));
    EXPECT_FALSE(std::filesystem::exists(host.runtimeDir() + "/kernelhost.pid"));
    EXPECT_NE(host.logText().find("ready on"), std::string::npos);
    EXPECT_NE(host.logText().find("kernelhost stopped"), std::string::npos);
}

TEST(Daemon, StartDetachesAndStopEndsIt) {
    PrivateInstance host;
    host.stop();
    ASSERT_EQ(runHostCommand(host, "start"), 0);
    EXPECT_EQ(runHostCommand(host, "status"), 0);
    EXPECT_EQ(runHostCommand(host, "start"), 1) << "the second daemon does not get ready";
    EXPECT_EQ(runHostCommand(host, "stop"), 0);
    EXPECT_EQ(runHostCommand(host, "status"), 3);
}

TEST(Daemon, UnknownCommandIsAUsageError) {
    PrivateInstance host;
    EXPECT_EQ(runHostCommand(host, "frobnicate"), 64);
    EXPECT_EQ(runHostCommand(host, "status --bogus"), 64);
}

} // namespace
