/*
 * Tests the kernel's device and symbolic-link namespace: creating devices on a driver object,
 * case-insensitive name collisions, the per-driver device list, link resolution across directory
 * aliases, and injected creation failures. The fixture owns a zero-initialized DRIVER_OBJECT and
 * records the device-tag pool count in SetUp. TearDown deletes every device still on the driver
 * and checks that the count is back to that value, so a leaked device allocation fails the test.
 * create wraps IoCreateDevice and stores the status in m_lastStatus so tests can check why a
 * creation returned nullptr. TearDown only removes devices, so links are deleted by the tests
 * themselves.
 */
#include "kernel/Faults.h"
#include "kernel/Objects.h"
#include "kernel/Pool.h"

#include <gtest/gtest.h>

namespace {

UNICODE_STRING us(const char16_t* text) {
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, text);
    return s;
}

// Devices made directly on a bare driver object, deleted at the end of each test.
class Devices : public ::testing::Test {
protected:
    void SetUp() override { m_devicePool = Kernel::PoolStats::outstanding(Kernel::TagDevice); }
    void TearDown() override {
        // IoDeleteDevice unlinks the device it deletes, so the list head advances each time; if it
        // did not, this loop would never end.
        while (m_driver.DeviceObject != nullptr)
            IoDeleteDevice(m_driver.DeviceObject);
        // A leftover device or extension allocation under the device tag shows up here as a higher
        // count.
        EXPECT_EQ(m_devicePool, Kernel::PoolStats::outstanding(Kernel::TagDevice));
    }

    // A null name passes nullptr to IoCreateDevice, which makes an unnamed device. On failure this
    // returns nullptr and leaves the reason in m_lastStatus.
    DEVICE_OBJECT* create(const char16_t* name, ULONG type = FILE_DEVICE_UNKNOWN,
                          ULONG extension = 0, BOOLEAN exclusive = FALSE) {
        UNICODE_STRING n = us(name);
        DEVICE_OBJECT* device = nullptr;
        m_lastStatus =
            IoCreateDevice(&m_driver, extension, name ? &n : nullptr, type, 0, exclusive, &device);
        return device;
    }

    // Value-initialized so DeviceObject starts null, which is both the empty device list and
    // TearDown's stop condition.
    DRIVER_OBJECT m_driver{};
    NTSTATUS m_lastStatus = STATUS_SUCCESS;
    size_t m_devicePool = 0;
};

TEST_F(Devices, NewDeviceHasZeroedAlignedExtensionAndIsInitializing) {
    DEVICE_OBJECT* device = create(u"\\Device\\KTestObj", FILE_DEVICE_UNKNOWN, 333, TRUE);
    ASSERT_NE(nullptr, device);
    // A 333-byte extension, an odd size, must still start on a 16-byte boundary.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(device->DeviceExtension) % 16);
    const auto* ext = static_cast<const uint8_t*>(device->DeviceExtension);
    for (int i = 0; i < 333; ++i)
        ASSERT_EQ(0, ext[i]);
    EXPECT_TRUE(device->Flags & DO_DEVICE_INITIALIZING);
    EXPECT_TRUE(device->Flags & DO_EXCLUSIVE);
    EXPECT_EQ(&m_driver, device->DriverObject);
    EXPECT_EQ(device, m_driver.DeviceObject);
    // Only disk-type devices get a volume parameter block; FILE_DEVICE_UNKNOWN gets none.
    EXPECT_EQ(nullptr, device->Vpb);
    // Lookup ignores case: the device was created as \Device\KTestObj.
    EXPECT_EQ(device, Kernel::findDevice(u"\\device\\ktestobj"));
}

TEST_F(Devices, DiskDevicesGetAVolumeParameterBlock) {
    DEVICE_OBJECT* disk = create(u"\\Device\\KTestDisk", FILE_DEVICE_DISK, 64);
    ASSERT_NE(nullptr, disk);
    ASSERT_NE(nullptr, disk->Vpb);
    // The block points back at the device it belongs to, and it starts out unmounted.
    EXPECT_EQ(disk, disk->Vpb->RealDevice);
    EXPECT_FALSE(disk->Vpb->Flags & VPB_MOUNTED);
    // The block must be writable, since mount state is kept in its flags.
    disk->Vpb->Flags |= VPB_MOUNTED;
    EXPECT_TRUE(disk->Vpb->Flags & VPB_MOUNTED);
    // The extension must not overlap the block.
    EXPECT_GE(static_cast<char*>(disk->DeviceExtension),
              reinterpret_cast<char*>(disk->Vpb) + sizeof(VPB));
}

TEST_F(Devices, NameInUseCollidesWhateverTheCase) {
    ASSERT_NE(nullptr, create(u"\\Device\\KTestSame"));
    // Same name in a different case, so creation fails and no device is returned.
    EXPECT_EQ(nullptr, create(u"\\DEVICE\\ktestsame"));
    EXPECT_EQ(STATUS_OBJECT_NAME_COLLISION, m_lastStatus);
    ASSERT_NE(nullptr, create(nullptr)); // unnamed devices never collide
    ASSERT_NE(nullptr, create(nullptr));
}

TEST_F(Devices, DeviceListIsNewestFirstAndDeleteUnlinks) {
    DEVICE_OBJECT* first = create(u"\\Device\\KTestL1");
    DEVICE_OBJECT* second = create(u"\\Device\\KTestL2");
    DEVICE_OBJECT* third = create(u"\\Device\\KTestL3");
    ASSERT_TRUE(first && second && third);
    // Each new device is pushed at the head, so the list runs third, second, first.
    EXPECT_EQ(third, m_driver.DeviceObject);
    EXPECT_EQ(second, third->NextDevice);
    EXPECT_EQ(first, second->NextDevice);
    // Deleting from the middle must relink third directly to first.
    IoDeleteDevice(second);
    EXPECT_EQ(first, third->NextDevice);
    EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\KTestL2"));
    // The name is free again.
    EXPECT_NE(nullptr, create(u"\\Device\\KTestL2"));
}

TEST_F(Devices, InjectedCreationFailure) {
    // A count of 1 makes only the next device creation fail.
    Kernel::injectFaults(Kernel::FaultPoint::DeviceCreation, 1);
    EXPECT_EQ(nullptr, create(u"\\Device\\KTestFail"));
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, m_lastStatus);
    EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\KTestFail"));
    // A second failure route: the pool refuses the next device-tag allocation, and creation
    // reports the same status.
    Kernel::PoolStats::failAllocations(Kernel::TagDevice, 1);
    EXPECT_EQ(nullptr, create(u"\\Device\\KTestFail"));
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, m_lastStatus);
}

TEST_F(Devices, DosDevicesAndQuestionMarksAreOneDirectory) {
    DEVICE_OBJECT* device = create(u"\\Device\\KTestLinked");
    ASSERT_NE(nullptr, device);
    UNICODE_STRING link = us(u"\\??\\KTestLinked");
    UNICODE_STRING target = us(u"\\Device\\KTestLinked");
    ASSERT_EQ(STATUS_SUCCESS, IoCreateSymbolicLink(&link, &target));

    EXPECT_EQ(u"\\Device\\KTestLinked", Kernel::linkTarget(u"\\DosDevices\\KTestLinked"));
    // The literal is the Win32 device path \\.\KTestLinked, which also resolves through that
    // directory.
    EXPECT_EQ(device, Kernel::findDevice(u"\\\\.\\KTestLinked"));
    EXPECT_EQ(device, Kernel::findDevice(u"\\DosDevices\\ktestlinked"));
    EXPECT_EQ(device, Kernel::findDevice(u"\\GLOBAL??\\KTestLinked"));

    UNICODE_STRING sameLink = us(u"\\DosDevices\\KTestLinked");
    EXPECT_EQ(STATUS_OBJECT_NAME_COLLISION, IoCreateSymbolicLink(&sameLink, &target));
    EXPECT_EQ(STATUS_SUCCESS, IoDeleteSymbolicLink(&sameLink));
    EXPECT_FALSE(Kernel::linkTarget(u"\\??\\KTestLinked").has_value());
    EXPECT_EQ(nullptr, Kernel::findDevice(u"\\??\\KTestLinked"));
    // Deleting through the alias removed the one shared entry, so deleting again by the original
    // name finds nothing.
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, IoDeleteSymbolicLink(&link));
}

TEST_F(Devices, LinksResolveThroughLinksAndLoopsEndNowhere) {
    DEVICE_OBJECT* device = create(u"\\Device\\KTestChain");
    UNICODE_STRING a = us(u"\\??\\KTestChainA");
    UNICODE_STRING b = us(u"\\??\\KTestChainB");
    UNICODE_STRING target = us(u"\\Device\\KTestChain");
    ASSERT_EQ(STATUS_SUCCESS, IoCreateSymbolicLink(&b, &target));
    // Link a targets link b, which targets the device, so resolving a follows two links.
    ASSERT_EQ(STATUS_SUCCESS, IoCreateSymbolicLink(&a, &b));
    EXPECT_EQ(device, Kernel::findDevice(u"\\??\\KTestChainA"));

    UNICODE_STRING x = us(u"\\??\\KTestLoopX");
    UNICODE_STRING y = us(u"\\??\\KTestLoopY");
    ASSERT_EQ(STATUS_SUCCESS, IoCreateSymbolicLink(&x, &y));
    // x was created while its target y did not yet exist, so link creation does not require the
    // target to resolve.
    ASSERT_EQ(STATUS_SUCCESS, IoCreateSymbolicLink(&y, &x));
    // x and y point at each other; lookup must give up and return nullptr instead of looping.
    EXPECT_EQ(nullptr, Kernel::findDevice(u"\\??\\KTestLoopX"));
    for (UNICODE_STRING* link : {&a, &b, &x, &y})
        EXPECT_EQ(STATUS_SUCCESS, IoDeleteSymbolicLink(link));
}

TEST_F(Devices, LinkRefusalsAndInjectedFailure) {
    UNICODE_STRING link = us(u"\\??\\KTestNoLink");
    UNICODE_STRING target = us(u"\\Device\\KTestNoLink");
    UNICODE_STRING relative = us(u"KTestRelative");
    // A name without a leading backslash is refused before the fault point is reached.
    EXPECT_EQ(STATUS_OBJECT_NAME_INVALID, IoCreateSymbolicLink(&relative, &target));
    Kernel::injectFaults(Kernel::FaultPoint::SymbolicLinkCreation, 1);
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, IoCreateSymbolicLink(&link, &target));
    // The failed creation must leave no partial entry behind.
    EXPECT_FALSE(Kernel::linkTarget(u"\\??\\KTestNoLink").has_value());
    // A device name cannot be taken by a link either.
    ASSERT_NE(nullptr, create(u"\\??\\KTestNamedInDos"));
    UNICODE_STRING clash = us(u"\\DosDevices\\KTestNamedInDos");
    // The device occupies that name in the shared directory, so a link with the same name collides
    // even when written with the \DosDevices alias.
    EXPECT_EQ(STATUS_OBJECT_NAME_COLLISION, IoCreateSymbolicLink(&clash, &target));
}

} // namespace
