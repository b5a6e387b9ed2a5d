// Requests about anything but the driver's own volumes, or with texts that overrun their
// fields, are refused with the request's failure code and change nothing.
#include "ChannelClient.h"
#include "DriverClient.h"
#include "ServiceHost.h"
#include "testsupport/DriverVolumes.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

using namespace ServiceTests;

namespace {

constexpr uint64_t VolumeSize = 4 << 20;

struct Refusal {
    const char* what;
    std::vector<uint8_t> request;
    int32_t error;
};

std::vector<uint8_t> withField(std::vector<uint8_t> request, size_t offset, size_t size) {
    std::fill(request.begin() + static_cast<long>(offset),
              request.begin() + static_cast<long>(offset + size), 'P');
    return request;
}

class Refusals : public BootedService {
protected:
    void SetUp() override {
        BootedService::SetUp();
        if (!ready()) {
            return;
        }
        m_container = m_services.host().root() + "/refusal.qvc";
        makeContainer(m_container, VolumeSize);
        ASSERT_TRUE(reserveAndMount(m_container, VolumeSize, 'R', m_volume));
        ASSERT_TRUE(m_client.listen());
    }

    CChannelClient m_client;
    std::string m_container;
    tMountedVolume m_volume;
};

TEST_F(Refusals, OtherDisksAndOverlongTextsAreRefused) {
    const std::string own = "\\Device\\PelkDriveVolume" + std::to_string(m_volume.number);
    const std::string other = "\\Device\\PelkDriveVolume" + std::to_string(m_volume.number + 1);
    const Refusal cases[] = {
        {"unmount of a letter the driver does not have", unmountRequest("\\\\.\\Q:", 'Q', true), 2},
        {"unmount of a driver device under a foreign letter",
         unmountRequest("\\\\.\\PelkDriveVolume0", 'Q', true), 2},
        {"unmount of another path under the driver's letter",
         unmountRequest("\\\\.\\C:", 'R', true), 2},
        {"unmount of another driver volume under the driver's letter",
         unmountRequest("\\\\.\\PelkDriveVolume" + std::to_string(m_volume.number + 1), 'R', true),
         2},
        {"unmount path without its NUL", withField(unmountRequest("", 'R', true), 4, 255), 2},
        {"mount of a letter the driver does not have",
         mountRequest(own, "PelkDriveControl", 'Q', true), 4},
        {"mount of another device under the driver's letter",
         mountRequest("\\Device\\HarddiskVolume1", "PelkDriveControl", 'R', true), 1},
        {"mount of another driver volume under the driver's letter",
         mountRequest(other, "PelkDriveControl", 'R', true), 1},
        {"mount asking another device than the driver's control device",
         mountRequest(own, "MountPointManager", 'R', true), 1},
        {"mount target without its NUL",
         withField(mountRequest("", "PelkDriveControl", 'R', true), 4, 255), 1},
        {"mount device name without its NUL", withField(mountRequest(own, "", 'R', true), 259, 255),
         1},
        {"format of a letter the driver does not have", formatRequest('Q', "FAT", "x"), 16},
        {"format of a letter that is no letter", formatRequest('\\', "FAT", "x"), 16},
        {"format file system without its NUL", withField(formatRequest('R', "", "x"), 5, 255), 16},
        {"format label without its NUL", withField(formatRequest('R', "FAT", ""), 260, 740), 16},
        {"quick format of a letter the driver does not have", formatRequest('Q', "FAT", "x", true),
         16},
        {"quick format label without its NUL",
         withField(formatRequest('R', "FAT", "", true), 260, 740), 16},
    };
    for (const Refusal& c : cases) {
        auto records = m_client.request(c.request.data(), c.request.size(), 5000);
        ASSERT_EQ(records.size(), 1u) << c.what << ": no progress, one final result";
        EXPECT_EQ(records[0].error, c.error) << c.what;
        EXPECT_EQ(records[0].progress, -1) << c.what;
    }
    VDisk::VDiskQuery answer{};
    ASSERT_TRUE(queryLetter('R', answer)) << "the driver's volume is untouched";
    EXPECT_EQ(answer.volumeNumber, m_volume.number);
    EXPECT_EQ(answer.bytesWritten, 0u);
}

// The control device is exclusive, but a program that keeps it open between its requests has
// it taken back when the service asks: the mount gets its letter, and the program's next
// request still works.
TEST_F(Refusals, AMountWhileAProgramHoldsTheControlDeviceStillGetsItsLetter) {
    HANDLE held =
        CreateFileA("\\\\.\\PelkDriveControl0", GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto request = mountRequest("\\Device\\PelkDriveVolume" + std::to_string(m_volume.number),
                                "PelkDriveControl", 'R', m_volume.linkPending);
    auto records = m_client.request(request.data(), request.size(), 20000);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].error, 0);
    EXPECT_NE(GetLogicalDrives() & (1u << ('R' - 'A')), 0u);
    VDisk::VDiskQuery answer{};
    EXPECT_TRUE(TestSupport::queryLetter(held, 'R', answer)) << "the holder's next request";
    CloseHandle(held);
}

} // namespace
