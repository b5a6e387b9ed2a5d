// The disk and mount-manager requests of a volume.
#include "DriverFixture.h"

#include "shared/CipherIds.h"
#include "kernel/ControlCodes.h"

namespace DriverTest {
namespace {

using namespace Disk;
using namespace VDisk;

// Every test starts with the driver loaded and a 1,000,000-byte memory volume mounted on letter
// 'q'. m_number holds that volume's number, and ask() addresses it.
class VolumeControl : public DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        load();
        MountOrder order;
        order.kind = StoreKindMemory;
        order.size = 1000000;
        m_number = reserveAndMount('q', order);
    }

    // The output buffer comes first and the input buffer last, so requests that only take input
    // pass nullptr and 0 for the output.
    NTSTATUS ask(uint32_t code, void* out, uint32_t outLength, uint32_t* information = nullptr,
                 void* in = nullptr, uint32_t inLength = 0) {
        return volumeControl(m_number, code, in, inLength, out, outLength, information);
    }

    // The read-only mount may receive a different number, so m_number is replaced.
    void remountReadOnly() {
        ASSERT_EQ(unmount(int32_t(m_number)), STATUS_SUCCESS);
        MountOrder order;
        order.kind = StoreKindMemory;
        order.size = 1000000;
        order.readOnly = true;
        m_number = reserveAndMount('q', order);
    }

    uint32_t m_number = 0;
};

TEST_F(VolumeControl, GeometryAndMediaTypes) {
    for (uint32_t code : {IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_DISK_GET_MEDIA_TYPES}) {
        DISK_GEOMETRY g{};
        uint32_t information = 0;
        // 24 is the size of DISK_GEOMETRY. With one track per cylinder and one sector per track,
        // the cylinder count is the sector count: 1,000,000 / 512 gives 1953.
        ASSERT_EQ(ask(code, &g, sizeof(g), &information), STATUS_SUCCESS);
        EXPECT_EQ(information, 24u);
        EXPECT_EQ(g.Cylinders, 1953); // 1,000,000 bytes: the last 64 are never reached
        EXPECT_EQ(g.MediaType, FixedMedia);
        EXPECT_EQ(g.TracksPerCylinder, 1u);
        EXPECT_EQ(g.SectorsPerTrack, 1u);
        EXPECT_EQ(g.BytesPerSector, 512u);
        // One byte short of DISK_GEOMETRY is refused for both codes.
        EXPECT_EQ(ask(code, &g, 23), STATUS_INVALID_PARAMETER);
    }
}

TEST_F(VolumeControl, LengthNeedsExactlyEightBytes) {
    uint8_t out[16] = {};
    uint32_t information = 0;
    // The length is the 1953 whole sectors: 1953 × 512 = 999,936.
    ASSERT_EQ(ask(IOCTL_DISK_GET_LENGTH_INFO, out, 8, &information), STATUS_SUCCESS);
    EXPECT_EQ(information, 8u);
    int64_t length;
    std::memcpy(&length, out, 8);
    EXPECT_EQ(length, 999936);
    // A buffer larger than 8 bytes is refused as well, so the size must be exactly 8.
    EXPECT_EQ(ask(IOCTL_DISK_GET_LENGTH_INFO, out, 16), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(ask(IOCTL_DISK_GET_LENGTH_INFO, out, 4), STATUS_BUFFER_TOO_SMALL);
}

TEST_F(VolumeControl, PartitionInformation) {
    PARTITION_INFORMATION p{};
    uint32_t information = 0;
    // 32 is the size of PARTITION_INFORMATION. The reported start is 512 while the length is the
    // whole 999,936.
    ASSERT_EQ(ask(IOCTL_DISK_GET_PARTITION_INFO, &p, sizeof(p), &information), STATUS_SUCCESS);
    EXPECT_EQ(information, 32u);
    EXPECT_EQ(p.StartingOffset, 512);
    EXPECT_EQ(p.PartitionLength, 999936);
    EXPECT_EQ(p.HiddenSectors, 0u);
    EXPECT_EQ(p.PartitionNumber, 1u);
    EXPECT_EQ(p.PartitionType, 0);
    EXPECT_EQ(p.BootIndicator, 0);
    EXPECT_EQ(p.RecognizedPartition, 1);
    EXPECT_EQ(p.RewritePartition, 0);
    // One byte short is refused.
    EXPECT_EQ(ask(IOCTL_DISK_GET_PARTITION_INFO, &p, 31), STATUS_INVALID_PARAMETER);

    PARTITION_INFORMATION_EX ex;
    // The 0xFF fill makes sure that every zero checked below was written by the driver.
    std::memset(&ex, 0xFF, sizeof(ex));
    ASSERT_EQ(ask(IOCTL_DISK_GET_PARTITION_INFO_EX, &ex, sizeof(ex), &information), STATUS_SUCCESS);
    // 144 is the size of PARTITION_INFORMATION_EX. Unlike the plain form, the extended form
    // reports partition number 0 and an unrecognized MBR partition.
    EXPECT_EQ(information, 144u);
    EXPECT_EQ(ex.PartitionStyle, PartitionStyleMbr);
    EXPECT_EQ(ex.StartingOffset, 512);
    EXPECT_EQ(ex.PartitionLength, 999936);
    EXPECT_EQ(ex.PartitionNumber, 0u);
    EXPECT_EQ(ex.RewritePartition, 0);
    EXPECT_EQ(ex.Mbr.PartitionType, 0);
    EXPECT_EQ(ex.Mbr.BootIndicator, 0);
    EXPECT_EQ(ex.Mbr.RecognizedPartition, 0);
    EXPECT_EQ(ex.Mbr.HiddenSectors, 0u);
    // One byte short is refused.
    EXPECT_EQ(ask(IOCTL_DISK_GET_PARTITION_INFO_EX, &ex, 143), STATUS_INVALID_PARAMETER);
}

TEST_F(VolumeControl, SetPartitionTypeShowsInPartitionInfo) {
    uint8_t type = 0x07;
    // An empty input is refused, and a single byte carrying the type is enough.
    EXPECT_EQ(ask(IOCTL_DISK_SET_PARTITION_INFO, nullptr, 0, nullptr, &type, 0),
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(ask(IOCTL_DISK_SET_PARTITION_INFO, nullptr, 0, nullptr, &type, 1), STATUS_SUCCESS);
    PARTITION_INFORMATION p{};
    ASSERT_EQ(ask(IOCTL_DISK_GET_PARTITION_INFO, &p, sizeof(p)), STATUS_SUCCESS);
    EXPECT_EQ(p.PartitionType, 0x07);
}

TEST_F(VolumeControl, Verify) {
    struct Case {
        int64_t offset;
        uint32_t length;
        NTSTATUS status;
        uint32_t information;
    };
    // The volume ends at 999,936. A 4096-byte range ending there is accepted. Starting at 999,936
    // − 3584 ends at 1,000,448, past the end, and is refused. A length of 100 is not a whole
    // sector. A zero length succeeds with a count of 0, and a negative offset is refused.
    const Case cases[] = {
        {0, 4096, STATUS_SUCCESS, 4096},
        {999936 - 4096, 4096, STATUS_SUCCESS, 4096},
        {999936 - 3584, 4096, STATUS_INVALID_PARAMETER, 0},
        {512, 100, STATUS_INVALID_PARAMETER, 0},
        {4096, 0, STATUS_SUCCESS, 0},
        {-512, 512, STATUS_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        // Passing 12 bytes covers the 8-byte offset and the 4-byte length. A 11-byte input is
        // refused further down.
        VERIFY_INFORMATION v{c.offset, c.length};
        // Presetting 99 shows that a refused verify still sets the count to 0.
        uint32_t information = 99;
        EXPECT_EQ(ask(IOCTL_DISK_VERIFY, nullptr, 0, &information, &v, 12), c.status)
            << c.offset << " " << c.length;
        EXPECT_EQ(information, c.information);
    }
    VERIFY_INFORMATION v{0, 512};
    EXPECT_EQ(ask(IOCTL_DISK_VERIFY, nullptr, 0, nullptr, &v, 11), STATUS_INVALID_PARAMETER);
    // Verifying reads nothing.
    VDiskQuery q{};
    // None of the verifies above may have read the store.
    ASSERT_EQ(query('q', q), STATUS_SUCCESS);
    EXPECT_EQ(q.bytesRead, 0u);
}

TEST_F(VolumeControl, WriteProtection) {
    EXPECT_EQ(ask(IOCTL_DISK_IS_WRITABLE, nullptr, 0), STATUS_SUCCESS);
    remountReadOnly();
    // On the read-only remount the volume reports itself write-protected.
    EXPECT_EQ(ask(IOCTL_DISK_IS_WRITABLE, nullptr, 0), STATUS_MEDIA_WRITE_PROTECTED);
    VERIFY_INFORMATION v{0, 512};
    EXPECT_EQ(ask(IOCTL_DISK_VERIFY, nullptr, 0, nullptr, &v, 12), STATUS_MEDIA_WRITE_PROTECTED);
    // Verify on a read-only volume fails with write protection even when the input is empty, so
    // protection is checked before the input length.
    EXPECT_EQ(ask(IOCTL_DISK_VERIFY, nullptr, 0, nullptr, &v, 0), STATUS_MEDIA_WRITE_PROTECTED);
}

TEST_F(VolumeControl, CheckVerify) {
    for (uint32_t code :
         {IOCTL_DISK_CHECK_VERIFY, IOCTL_STORAGE_CHECK_VERIFY2, IOCTL_STORAGE_CHECK_VERIFY}) {
        // The all-ones preset shows that the driver writes a change count of 0.
        uint32_t count = 0xFFFFFFFF;
        uint32_t information = 99;
        ASSERT_EQ(ask(code, &count, 4, &information), STATUS_SUCCESS);
        EXPECT_EQ(information, 4u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(ask(code, nullptr, 0, &information), STATUS_SUCCESS);
        EXPECT_EQ(information, 0u);
        // A 3-byte buffer cannot hold the count, yet the request still succeeds, with nothing
        // written and a count of 0.
        EXPECT_EQ(ask(code, &count, 3, &information), STATUS_SUCCESS);
        EXPECT_EQ(information, 0u);
    }
}

// The unique id and the device name: the whole name when it fits, else the size to ask with.
TEST_F(VolumeControl, NamesWithShortBuffers) {
    // The unique id is the device name followed by "_" and the number again. For volume 0 that is
    // the device name plus "_0".
    const std::u16string deviceName = u"\\Device\\PelkDriveVolume" + u16(std::to_string(m_number));
    const std::u16string uniqueId = deviceName + u"_" + u16(std::to_string(m_number));
    struct Case {
        uint32_t code;
        std::u16string name;
    };
    for (const Case& c : {Case{IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, deviceName},
                          Case{IOCTL_MOUNTDEV_QUERY_UNIQUE_ID, uniqueId}}) {
        // L is the name's size in bytes, UTF-16 without a terminator. The answer is a 2-byte
        // length followed by the name, so a full answer takes L + 2 bytes.
        const uint32_t L = uint32_t(c.name.size() * 2);
        std::vector<uint8_t> out(L + 2);
        uint32_t information = 0;
        // Three bytes cannot even hold the length field.
        EXPECT_EQ(ask(c.code, out.data(), 3), STATUS_INVALID_PARAMETER);

        // A buffer of 4 bytes overflows. It receives only the length field, set to L + 4, which is
        // more than the L + 2 that succeeds below.
        ASSERT_EQ(ask(c.code, out.data(), 4, &information), STATUS_BUFFER_OVERFLOW);
        EXPECT_EQ(information, 4u);
        uint16_t length;
        std::memcpy(&length, out.data(), 2);
        EXPECT_EQ(length, L + 4);

        ASSERT_EQ(ask(c.code, out.data(), L + 1, &information), STATUS_BUFFER_OVERFLOW);

        // At exactly L + 2 bytes the whole name arrives, and the length field then holds just the
        // name's L bytes.
        ASSERT_EQ(ask(c.code, out.data(), L + 2, &information), STATUS_SUCCESS);
        EXPECT_EQ(information, L + 2);
        std::memcpy(&length, out.data(), 2);
        EXPECT_EQ(length, L);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + 2), L / 2), c.name);
    }
}

TEST_F(VolumeControl, SuggestedLinkWithShortBuffers) {
    // The letter reserved as 'q' appears upper-case in the suggested link.
    const std::u16string link = u"\\DosDevices\\Q:";
    const uint32_t L = uint32_t(link.size() * 2);
    // 0xEE fills the buffer so the zero flag checked below must come from the driver.
    std::vector<uint8_t> out(L + 4, 0xEE);
    uint32_t information = 0;
    // The name field starts at offset 4, after the 1-byte flag and the aligned 2-byte length. The
    // 6-byte minimum therefore holds the header and one byte more, and 5 bytes are refused.
    EXPECT_EQ(ask(IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME, out.data(), 5),
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(ask(IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME, out.data(), 6, &information),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(information, 6u);
    const auto* answer = reinterpret_cast<const MOUNTDEV_SUGGESTED_LINK_NAME*>(out.data());
    EXPECT_EQ(answer->UseOnlyIfThereAreNoOtherLinks, 0);
    // When the buffer overflows, NameLength gives the whole answer's size, L + 4, which is exactly
    // the size that succeeds next.
    EXPECT_EQ(answer->NameLength, L + 4);
    ASSERT_EQ(ask(IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME, out.data(), L + 4, &information),
              STATUS_SUCCESS);
    EXPECT_EQ(information, L + 4);
    EXPECT_EQ(answer->NameLength, L);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + 4), L / 2), link);
}

// Volume 7 is mounted directly, without a reserve request, so there is no letter to suggest.
TEST_F(VolumeControl, NoSuggestedLinkWithoutReservedLetter) {
    // A volume mounted without a reserve request before it has no letter link.
    MountOrder order;
    order.kind = StoreKindMemory;
    order.size = 4096;
    order.volume = 7;
    ASSERT_EQ(mount(order), STATUS_SUCCESS);
    uint8_t out[64];
    EXPECT_EQ(
        volumeControl(7, IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME, nullptr, 0, out, sizeof(out)),
        STATUS_INVALID_DEVICE_REQUEST);
}

// Builds the input of a link-created report: a 2-byte byte length, then the UTF-16 name with no
// terminator. A 14-character name gives a 30-byte report whose length field is 28.
std::vector<uint8_t> linkReport(const std::u16string& name) {
    std::vector<uint8_t> report(2 + name.size() * 2);
    uint16_t length = uint16_t(name.size() * 2);
    std::memcpy(report.data(), &length, 2);
    std::memcpy(report.data() + 2, name.data(), length);
    return report;
}

// Two reports are made, and query must show the first link, not the later drive-letter one.
TEST_F(VolumeControl, FirstReportedLinkIsKept) {
    auto first = linkReport(u"\\??\\Volume{11111111-0000-0000-0000-000000000001}");
    auto second = linkReport(u"\\DosDevices\\Q:");
    ASSERT_EQ(
        ask(IOCTL_MOUNTDEV_LINK_CREATED, nullptr, 0, nullptr, first.data(), uint32_t(first.size())),
        STATUS_SUCCESS);
    ASSERT_EQ(ask(IOCTL_MOUNTDEV_LINK_CREATED, nullptr, 0, nullptr, second.data(),
                  uint32_t(second.size())),
              STATUS_SUCCESS);
    VDiskQuery q{};
    ASSERT_EQ(query('q', q), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(q.mountLink), u"\\??\\Volume{11111111-0000-0000-0000-000000000001}");
}

TEST_F(VolumeControl, LinkReportsThatDoNotFitAreRefused) {
    auto report = linkReport(u"\\??\\Volume{x}");
    // Three bytes hold the length field and a single byte of the name, so the report does not fit.
    EXPECT_EQ(ask(IOCTL_MOUNTDEV_LINK_CREATED, nullptr, 0, nullptr, report.data(), 3),
              STATUS_INVALID_PARAMETER);
    // A length that claims more than was sent.
    EXPECT_EQ(ask(IOCTL_MOUNTDEV_LINK_CREATED, nullptr, 0, nullptr, report.data(),
                  uint32_t(report.size() - 2)),
              STATUS_INVALID_PARAMETER);
    // After the refused reports, reserving 'z' gets the next number, m_number + 1.
    VDiskReserve answer{};
    ASSERT_EQ(reserve('z', &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.volumeNumber, m_number + 1);
    VDiskQuery q{};
    ASSERT_EQ(query('q', q), STATUS_SUCCESS);
    // Neither refused report was stored as the volume's mount link.
    EXPECT_EQ(q.mountLink[0], 0);
}

// A link of 512 bytes or more is kept but not reported by query.
TEST_F(VolumeControl, OverlongMountLinkIsNotReported) {
    // 256 UTF-16 characters make 512 bytes.
    auto report = linkReport(std::u16string(256, u'v'));
    ASSERT_EQ(ask(IOCTL_MOUNTDEV_LINK_CREATED, nullptr, 0, nullptr, report.data(),
                  uint32_t(report.size())),
              STATUS_SUCCESS);
    VDiskQuery q{};
    ASSERT_EQ(query('q', q), STATUS_SUCCESS);
    EXPECT_EQ(q.mountLink[0], 0);
    // After the unmount, reserving 'q' again answers with linkPending 0.
    ASSERT_EQ(unmount(int32_t(m_number)), STATUS_SUCCESS);
    VDiskReserve answer{};
    ASSERT_EQ(reserve('q', &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.linkPending, 0);
}

TEST_F(VolumeControl, UnknownCodesAndNoMedia) {
    uint8_t out[64];
    // Code 0x70004 and the control device's query code are both refused by a mounted volume.
    EXPECT_EQ(ask(0x70004, out, sizeof(out)), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(ask(IOCTL_VDISK_QUERY, out, sizeof(out)), STATUS_INVALID_DEVICE_REQUEST);
    // Once the volume is unmounted, every code tried gets STATUS_NO_MEDIA_IN_DEVICE with a count
    // of 0. That includes 0x70004, which was refused above for being unknown.
    ASSERT_EQ(unmount(int32_t(m_number)), STATUS_SUCCESS);
    for (uint32_t code : {IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_DISK_GET_LENGTH_INFO,
                          IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, 0x70004u}) {
        uint32_t information = 99;
        EXPECT_EQ(ask(code, out, 8, &information), STATUS_NO_MEDIA_IN_DEVICE) << std::hex << code;
        EXPECT_EQ(information, 0u);
    }
}

TEST_F(VolumeControl, UnmountUnderMountedFileSystemAsksForVerify) {
    DEVICE_OBJECT* device =
        Kernel::findDevice(u"\\Device\\PelkDriveVolume" + u16(std::to_string(m_number)));
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->Vpb, nullptr);
    // Setting VPB_MOUNTED by hand makes the volume look as though a file system is mounted on it.
    // The unmount must then set DO_VERIFY_VOLUME on the device.
    device->Vpb->Flags |= VPB_MOUNTED;
    EXPECT_EQ(device->Flags & DO_VERIFY_VOLUME, 0u);
    ASSERT_EQ(unmount(int32_t(m_number)), STATUS_SUCCESS);
    EXPECT_NE(device->Flags & DO_VERIFY_VOLUME, 0u);
    // Clearing VPB_MOUNTED afterwards returns the Vpb to its state before the test.
    device->Vpb->Flags &= ~VPB_MOUNTED;
}

} // namespace
} // namespace DriverTest
