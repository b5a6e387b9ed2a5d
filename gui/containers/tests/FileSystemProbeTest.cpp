// The file systems a restored header's key must open: images made by the real mkfs tools are
// recognised, noise and an empty area are not.
#include "HeaderBackup.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The vector starts value-initialised, so when the image is shorter than FileSystemProbeBytes the
// bytes past its end stay zero.
std::vector<uint8_t> startOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data(PelkContainers::FileSystemProbeBytes);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return data;
}

TEST(FileSystemProbe, RealFileSystemsAreKnownNoiseIsNot) {
    TestSupport::TempDir dir{"fsprobe"};
    // Each image is made at the given size, formatted by the command and probed. The known flag
    // states what knownFileSystemAtStart must answer.
    struct {
        const char* name;
        const char* command; // %s: the image
        int sizeMb;
        bool known;
    } cases[] = {
        {"FAT12", "mkfs.fat -F 12 %s", 4, true},
        {"FAT16", "mkfs.fat -F 16 %s", 16, true},
        {"FAT32", "mkfs.fat -F 32 %s", 40, true},
        {"NTFS", "mkntfs -F -Q -q %s", 8, true},
        {"ext4", "mkfs.ext4 -q -F %s", 8, true},
        {"zeros", "true %s", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = dir.file(c.name);
        // The empty file is then truncated up to sizeMb << 20 bytes of zeros, which is what the
        // mkfs tools format in place. The "zeros" case runs true and so leaves the image all zero.
        std::ofstream(image).close();
        ASSERT_EQ(0, ::truncate(image.c_str(), off_t(c.sizeMb) << 20));
        char command[512];
        std::snprintf(command, sizeof command, c.command, image.c_str());
        // Tool output is discarded. A missing tool or a failing format gives a non-zero status and
        // fails the test.
        ASSERT_EQ(0, std::system((std::string(command) + " >/dev/null 2>&1").c_str()));
        const auto data = startOf(image);
        EXPECT_EQ(c.known, PelkContainers::knownFileSystemAtStart(data.data(), data.size()));
    }
    // The fixed seed 3 makes the 200 noise blocks the same on every run.
    std::mt19937 random(3);
    std::vector<uint8_t> noise(PelkContainers::FileSystemProbeBytes);
    for (int round = 0; round < 200; ++round) {
        for (uint8_t& b : noise)
            b = static_cast<uint8_t>(random());
        EXPECT_FALSE(PelkContainers::knownFileSystemAtStart(noise.data(), noise.size()));
    }
}

} // namespace
