// Removable drives: the mount table's text, the sysfs flags of a small fixture tree, and the
// watcher's notices as the table changes.
#include "ui/RemovableDrives.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Lines lacking the " - " separator or a major:minor device number are dropped; octal escapes are
// decoded, so "\040" gives a space, "\011" a tab and "\134" a backslash.
TEST(MountInfo, ParsesLinesAndSkipsMalformedOnes) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "36 22 8:17 / /media/ann/USB\\040STICK rw,nosuid master:2 shared:7 - vfat /dev/sdb1 rw\n"
        "40 22 0:45 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "garbage line\n"
        "41 22 8:33 / /mnt/no-separator rw ext4 /dev/sdc1 rw\n"
        "42 22 8x33 / /mnt/bad-device rw - ext4 /dev/sdc1 rw\n"
        "43 22 8:49 / /mnt/tab\\011and\\134slash rw - ext4 /dev/sdd1 rw\n";
    const std::vector<Desktop::tMountEntry> entries = Desktop::parseMountInfo(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[1].major, 8u);
    EXPECT_EQ(entries[1].minor, 17u);
    EXPECT_EQ(entries[1].mountPoint, "/media/ann/USB STICK");
    EXPECT_EQ(entries[1].fileSystem, "vfat");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    // Parsing does not filter: the tmpfs line with device 0:45 is kept as an entry.
    EXPECT_EQ(entries[2].major, 0u);
    EXPECT_EQ(entries[3].mountPoint, "/mnt/tab\tand\\slash");
}

// A sysfs tree: sda (fixed) with sda1, sdb (removable) with sdb1, sr0 (removable, whole disk).
class SysFixture : public ::testing::Test {
protected:
    // The tree mirrors sysfs: devices/<path> for each device and dev/block/<major:minor> links to
    // it.
    void SetUp() override {
        m_root = m_dir.path().toStdString();
        addDevice("sda", "8:0", false, "");
        addDevice("sda/sda1", "8:1", false, "sda");
        addDevice("sdb", "8:16", true, "");
        addDevice("sdb/sdb1", "8:17", false, "sdb");
        addDevice("sr0", "11:0", true, "");
    }
    void addDevice(const std::string& path, const std::string& number, bool removable,
                   const std::string& disk) {
        const fs::path device = fs::path(m_root) / "devices" / path;
        fs::create_directories(device);
        // Whole disks get a removable flag; partitions get only a partition marker, so their
        // answer has to come from the disk folder above them.
        if (disk.empty())
            std::ofstream(device / "removable") << (removable ? "1\n" : "0\n");
        else
            std::ofstream(device / "partition") << "1\n";
        fs::create_directories(fs::path(m_root) / "dev/block");
        // The link is relative: from dev/block it climbs two levels to the root, then goes into
        // devices.
        fs::create_symlink(fs::path("../../devices") / path,
                           fs::path(m_root) / "dev/block" / number);
    }
    // Each call overwrites the same file, so the watcher test can change the table between
    // rescans.
    std::string writeMounts(const std::string& text) {
        const std::string path = m_root + "/mountinfo";
        std::ofstream(path) << text;
        return path;
    }

    QTemporaryDir m_dir;
    std::string m_root;
};

TEST_F(SysFixture, RemovableFlagOfTheDeviceOrItsDisk) {
    struct Case {
        unsigned major, minor;
        bool removable;
    };
    // 8:17 is removable only through its disk sdb; 0:45 and 9:9 have no dev/block link and give
    // false.
    const Case cases[] = {
        {8, 0, false},
        {8, 1, false},
        {8, 16, true},
        {8, 17, true},
        {11, 0, true},
        {0, 45, false},
        {9, 9, false} /* unknown device */,
    };
    for (const Case& c : cases)
        EXPECT_EQ(Desktop::isRemovableBlockDevice(c.major, c.minor, m_root), c.removable)
            << c.major << ":" << c.minor;
}

TEST_F(SysFixture, MountPointsOfRemovableDrives) {
    const std::string mounts = writeMounts("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                           "36 22 8:17 / /media/ann/STICK rw - vfat /dev/sdb1 rw\n"
                                           "37 22 8:17 /sub /mnt/bind rw - vfat /dev/sdb1 rw\n"
                                           "38 22 11:0 / /media/ann/CD rw - iso9660 /dev/sr0 ro\n"
                                           "40 22 0:45 / /run/user/1000 rw - tmpfs tmpfs rw\n");
    // Results follow table order; sda1 and tmpfs are left out, and the bind mount of sdb1 counts
    // as a second mount point of the same drive.
    EXPECT_EQ(Desktop::removableMountPoints(mounts, m_root),
              (QStringList{"/media/ann/STICK", "/mnt/bind", "/media/ann/CD"}));
}

TEST_F(SysFixture, TheWatcherReportsEachNewDriveOnce) {
    const std::string mounts = writeMounts("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                           "38 22 11:0 / /media/ann/CD rw - iso9660 /dev/sr0 ro\n");
    // The watcher reads the fixture's table and tree in place of the system's own.
    Desktop::RemovableDriveWatcher watcher(nullptr, mounts, m_root);
    QSignalSpy arrived(&watcher, &Desktop::RemovableDriveWatcher::driveArrived);
    watcher.rescan();
    EXPECT_EQ(arrived.count(), 0) << "drives mounted before the watcher started are no news";

    writeMounts("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                "38 22 11:0 / /media/ann/CD rw - iso9660 /dev/sr0 ro\n"
                "36 22 8:17 / /media/ann/STICK rw - vfat /dev/sdb1 rw\n"
                "39 22 8:1 / /mnt/fixed rw - ext4 /dev/sda1 rw\n");
    // Two rescans give one signal: STICK is new only once, and /mnt/fixed is on fixed sda1, so it
    // never signals.
    watcher.rescan();
    watcher.rescan();
    ASSERT_EQ(arrived.count(), 1);
    EXPECT_EQ(arrived.at(0).at(0).toString(), "/media/ann/STICK");

    // Removing the drive from the table and adding it back makes the next rescan report it as new
    // again.
    writeMounts("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    watcher.rescan();
    writeMounts("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                "36 22 8:17 / /media/ann/STICK rw - vfat /dev/sdb1 rw\n");
    watcher.rescan();
    ASSERT_EQ(arrived.count(), 2) << "unplugged and plugged in again: news again";
}

// The default watcher reads the real mount table; the first rescan must report nothing, since
// drives present at the start are not news.
TEST(RemovableDriveWatcher, WatchesTheRealMountTableWithoutNoticesForFixedDisks) {
    Desktop::RemovableDriveWatcher watcher;
    QSignalSpy arrived(&watcher, &Desktop::RemovableDriveWatcher::driveArrived);
    watcher.rescan();
    EXPECT_EQ(arrived.count(), 0);
}

} // namespace
