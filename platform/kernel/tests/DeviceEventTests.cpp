/*
 * Verifies that device event listeners hear, in order, the creation and deletion of devices and
 * the media changes reported for them. The fixture registers one listener that appends each device
 * and event to m_heard. Afterwards it removes that listener and deletes every device still on its
 * DRIVER_OBJECT, so a test may leave devices behind.
 */
#include "kernel/DeviceEvents.h"
#include "kernel/Objects.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Returns the UNICODE_STRING by value; it points into text, so text must outlive it, as the string
// literals passed here do.
UNICODE_STRING us(const char16_t* text) {
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, text);
    return s;
}

// Records what a listener hears while it is registered.
class DeviceEvents : public ::testing::Test {
protected:
    using Heard = std::pair<DEVICE_OBJECT*, DeviceEvent>;

    void SetUp() override {
        m_listener =
            Kernel::addDeviceEventListener([this](DEVICE_OBJECT* device, DeviceEvent event) {
                m_heard.push_back({device, event});
            });
        // A zero id means registration failed, and TearDown's removal needs a real id.
        ASSERT_NE(m_listener, 0u);
    }
    void TearDown() override {
        Kernel::removeDeviceEventListener(m_listener);
        // Loops on the list head, so it ends only once IoDeleteDevice has taken every device off
        // the driver's list.
        while (m_driver.DeviceObject != nullptr)
            IoDeleteDevice(m_driver.DeviceObject);
    }

    DEVICE_OBJECT* create(const char16_t* name, NTSTATUS expected = STATUS_SUCCESS) {
        UNICODE_STRING n = us(name);
        DEVICE_OBJECT* device = nullptr;
        // Extension size 0, not exclusive; the status is checked with EXPECT so the caller still
        // gets the null device on failure.
        EXPECT_EQ(IoCreateDevice(&m_driver, 0, &n, FILE_DEVICE_DISK, 0, FALSE, &device), expected);
        return device;
    }

    DRIVER_OBJECT m_driver{};
    uint64_t m_listener = 0;
    std::vector<Heard> m_heard;
};

TEST_F(DeviceEvents, DevicesAndTheirMediaAreReportedInOrder) {
    DEVICE_OBJECT* disk = create(u"\\Device\\KTestEvents0");
    ASSERT_NE(disk, nullptr);
    IoReportMediaChange(disk, TRUE);
    IoReportMediaChange(disk, FALSE);
    IoDeleteDevice(disk);
    const std::vector<Heard> expected{{disk, DeviceEvent::DeviceArrival},
                                      {disk, DeviceEvent::MediaArrival},
                                      {disk, DeviceEvent::MediaRemoval},
                                      {disk, DeviceEvent::DeviceRemoval}};
    // Create and delete bracket the two media reports, and each of the four is its own event.
    EXPECT_EQ(m_heard, expected);
}

TEST_F(DeviceEvents, ARefusedDeviceIsNoArrival) {
    DEVICE_OBJECT* first = create(u"\\Device\\KTestEvents1");
    ASSERT_NE(first, nullptr);
    // Drops the first device's arrival so that only what follows is checked.
    m_heard.clear();
    // A name collision creates nothing, and a media report for a null device is ignored; neither
    // may reach listeners.
    EXPECT_EQ(create(u"\\Device\\KTestEvents1", STATUS_OBJECT_NAME_COLLISION), nullptr);
    IoReportMediaChange(nullptr, TRUE);
    EXPECT_TRUE(m_heard.empty());
}

TEST_F(DeviceEvents, EveryListenerHearsAndARemovedOneNoLonger) {
    int second = 0;
    const uint64_t other =
        Kernel::addDeviceEventListener([&](DEVICE_OBJECT*, DeviceEvent) { ++second; });
    ASSERT_NE(other, m_listener);
    DEVICE_OBJECT* disk = create(u"\\Device\\KTestEvents2");
    ASSERT_NE(disk, nullptr);
    // The second listener heard the disk's arrival.
    EXPECT_EQ(second, 1);
    Kernel::removeDeviceEventListener(other);
    IoReportMediaChange(disk, TRUE);
    EXPECT_EQ(second, 1);
    // The fixture's listener, still registered, heard both the device arrival and the media
    // arrival.
    EXPECT_EQ(m_heard.size(), 2u);
}

} // namespace
