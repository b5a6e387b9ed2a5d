// Load and unload, device names from the registry options, and the control device's
// framework behaviour.
#include "DriverFixture.h"

#include "DriverEntry.h"

namespace DriverTest {
namespace {

using Kernel::RegistryValue;

class DriverStart : public DriverFixture {};

void expectDevices(const std::string& control, const std::string& volume) {
    std::u16string device = u"\\Device\\" + u16(control) + u"0";
    EXPECT_TRUE(Kernel::deviceExists(device)) << control;
    EXPECT_EQ(Kernel::linkTarget(u"\\??\\" + u16(control) + u"0"), device);
    // Eight volume devices are expected, numbered 0 through 7.
    for (int n = 0; n < 8; ++n) {
        std::u16string name = u"\\Device\\" + u16(volume + std::to_string(n));
        EXPECT_TRUE(Kernel::deviceExists(name)) << volume << n;
        EXPECT_EQ(Kernel::linkTarget(u"\\??\\" + u16(volume + std::to_string(n))), name);
    }
    // A missing ninth volume shows that creation stops at eight rather than merely reaching eight.
    EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\" + u16(volume) + u"8"));
}

// No option is set before load, so both names come from the driver's defaults.
TEST_F(DriverStart, DefaultNamesWithoutOptionsKey) {
    load();
    expectDevices("PelkDriveControl", "PelkDriveVolume");
    DEVICE_OBJECT* control = Kernel::findDevice(u"\\Device\\PelkDriveControl0");
    ASSERT_NE(control, nullptr);
    // The control device is an unknown-type, exclusive device, and its initializing flag has been
    // cleared, which a device needs before it can be opened.
    EXPECT_EQ(control->DeviceType, FILE_DEVICE_UNKNOWN);
    EXPECT_NE(control->Flags & DO_EXCLUSIVE, 0u);
    EXPECT_EQ(control->Flags & DO_DEVICE_INITIALIZING, 0u);
    DEVICE_OBJECT* volume = Kernel::findDevice(u"\\Device\\PelkDriveVolume3");
    ASSERT_NE(volume, nullptr);
    // Volumes are disk devices with direct I/O and no characteristics. Each carries a Vpb whose
    // serial number has every bit set.
    EXPECT_EQ(volume->DeviceType, FILE_DEVICE_DISK);
    EXPECT_NE(volume->Flags & DO_DIRECT_IO, 0u);
    EXPECT_EQ(volume->Characteristics, 0u);
    ASSERT_NE(volume->Vpb, nullptr);
    EXPECT_EQ(volume->Vpb->SerialNumber, 0xFFFFFFFFu);
}

// Both names are replaced, and the default control name disappears rather than being created as
// well.
TEST_F(DriverStart, NamesFromOptions) {
    setOption("DeviceControlName", RegistryValue::string("OtherControl"));
    setOption("DeviceVolumeName", RegistryValue::string("OtherVolume"));
    load();
    expectDevices("OtherControl", "OtherVolume");
    EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\PelkDriveControl0"));
    Kernel::FileHandle handle;
    EXPECT_EQ(Kernel::openDevice(u"\\\\.\\OtherControl0", Kernel::CallerContext::self(), handle),
              STATUS_SUCCESS);
    Kernel::closeDevice(handle);
    // Unloading removes the volumes created under the option's name.
    unload();
    EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\OtherVolume0"));
}

// Values the driver cannot use leave the default in place, one option independently of the
// other.
TEST_F(DriverStart, UnusableOptionsFallBackToDefaults) {
    // Each case pairs a label for the trace with the value stored as DeviceVolumeName.
    struct Case {
        const char* what;
        RegistryValue volumeValue;
    };
    // A DWORD is the wrong registry type, and so is binary data even when its bytes look like
    // UTF-16 text. An empty string names nothing.
    const Case cases[] = {
        {"REG_DWORD", RegistryValue::dword(7)},
        {"REG_BINARY", RegistryValue::binary({'A', 0, 'B', 0, 0, 0})},
        {"empty string", RegistryValue::string("")},
        // 119 characters, a digit and "\Device\" do not fit 128 with the terminator.
        {"too long", RegistryValue::string(std::string(119, 'V'))},
    };
    // Each case loads and unloads the driver, so every case starts with no devices.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The control option is valid in every case. "Ctl" appearing next to the default volume
        // name shows that each option falls back on its own.
        setOption("DeviceControlName", RegistryValue::string("Ctl"));
        setOption("DeviceVolumeName", c.volumeValue);
        load();
        expectDevices("Ctl", "PelkDriveVolume");
        unload();
    }
}

TEST_F(DriverStart, LongestNameThatFits) {
    // "\Device\" (8) + 118 + one digit + terminator = 128 characters.
    std::string base(118, 'v');
    // One more character gives the "too long" case of the test above, which falls back to the
    // default.
    setOption("DeviceVolumeName", RegistryValue::string(base));
    load();
    expectDevices("PelkDriveControl", base);
}

// The registry path grows by one 500-character segment. A valid DeviceVolumeName is stored under
// that longer path, so the defaults can only come from the path's length, not from a missing
// value.
TEST_F(DriverStart, OverlongRegistryPathUsesDefaults) {
    std::u16string longPath = RegistryPath + u"\\" + std::u16string(500, u'k');
    std::string key = std::string(OptionsKey);
    // The segment goes just before the trailing "\Options", so the key becomes
    // "...\<service>\kkk…k\Options" and matches longPath plus "\Options".
    key.insert(key.size() - std::string("\\Options").size(), "\\" + std::string(500, 'k'));
    ASSERT_EQ(Kernel::machineRegistry().setValue(key, "DeviceVolumeName",
                                                 RegistryValue::string("Elsewhere")),
              STATUS_SUCCESS);
    // Kernel::loadDriver is called directly because the fixture's load() does not take this path.
    // The resulting driver object still goes to m_driver.
    ASSERT_EQ(Kernel::loadDriver(&DriverEntry, longPath, &m_driver), STATUS_SUCCESS);
    expectDevices("PelkDriveControl", "PelkDriveVolume");
}

// Because of DO_EXCLUSIVE, a second open is refused while the first handle is open and is accepted
// once that handle closes.
TEST_F(DriverStart, ControlDeviceIsExclusive) {
    load();
    Kernel::FileHandle first;
    ASSERT_EQ(openControl(first), STATUS_SUCCESS);
    Kernel::FileHandle second;
    EXPECT_EQ(openControl(second), STATUS_ACCESS_DENIED);
    Kernel::closeDevice(first);
    EXPECT_EQ(openControl(second), STATUS_SUCCESS);
}

// Reads and writes on the control device succeed but transfer nothing. The 0x5A fill would show
// any byte the driver wrote into the buffer.
TEST_F(DriverStart, ControlDeviceReadsAndWritesMoveNothing) {
    load();
    uint8_t buffer[512];
    std::memset(buffer, 0x5A, sizeof(buffer));
    // Presetting 99 shows that the driver sets the byte count to 0 rather than leaving it as it
    // was.
    uint32_t information = 99;
    EXPECT_EQ(Kernel::sendRequest(control(), Kernel::Request::read(buffer, sizeof(buffer), 0),
                                  &information),
              STATUS_SUCCESS);
    EXPECT_EQ(information, 0u);
    EXPECT_EQ(buffer[0], 0x5A);
    information = 99;
    // The write at offset 512 must also report zero bytes.
    EXPECT_EQ(Kernel::sendRequest(control(), Kernel::Request::write(buffer, sizeof(buffer), 512),
                                  &information),
              STATUS_SUCCESS);
    EXPECT_EQ(information, 0u);
}

TEST_F(DriverStart, UnservedMajorFunctionsAreRefused) {
    load();
    // Each function is sent with no buffers to both the control device and volume 0, and both must
    // refuse it.
    const UCHAR functions[] = {IRP_MJ_FLUSH_BUFFERS, IRP_MJ_INTERNAL_DEVICE_CONTROL,
                               IRP_MJ_SHUTDOWN, IRP_MJ_SYSTEM_CONTROL, IRP_MJ_FILE_SYSTEM_CONTROL};
    for (UCHAR function : functions) {
        uint32_t information = 0;
        // Streaming int(function) names the failing major function in the message, since a UCHAR
        // would print as a character.
        EXPECT_EQ(Kernel::sendRequest(control(),
                                      Kernel::Request::control(function, 0, nullptr, 0, nullptr, 0),
                                      &information),
                  STATUS_INVALID_DEVICE_REQUEST)
            << int(function);
        EXPECT_EQ(Kernel::sendRequest(volume(0),
                                      Kernel::Request::control(function, 0, nullptr, 0, nullptr, 0),
                                      &information),
                  STATUS_INVALID_DEVICE_REQUEST)
            << int(function);
    }
    // The file-system control code is one the driver never registered.
    EXPECT_EQ(m_driver->MajorFunction[IRP_MJ_FILE_SYSTEM_CONTROL],
              m_driver->MajorFunction[IRP_MJ_PNP]);
}

TEST_F(DriverStart, VolumeThreadsEndAtUnload) {
    load();
    // Eight volumes with two threads each give 16. After unload, none of them may still be
    // running.
    EXPECT_EQ(Kernel::liveSystemThreads(), 16u); // a worker and a transfer thread each
    unload();
    EXPECT_EQ(Kernel::liveSystemThreads(), 0u);
}

// Every way the load can fail leaves no device, link, thread or pool block behind.
TEST_F(DriverStart, FailedLoadLeavesNothing) {
    // arrange injects one failure. status is what loadDriver() must return, and trace, when not
    // null, is a debug line the failure must produce.
    struct Case {
        const char* what;
        void (*arrange)();
        NTSTATUS status;
        const char* trace;
    };
    // Every fault count is 1, so only the first matching operation fails. The first case fails the
    // first pool block tagged "Ddk ".
    const Case cases[] = {
        {"driver instance", [] { Kernel::PoolStats::failAllocations(Kernel::poolTag("Ddk "), 1); },
         STATUS_INSUFFICIENT_RESOURCES, nullptr},
        {"device", [] { Kernel::injectFaults(Kernel::FaultPoint::DeviceCreation, 1); },
         STATUS_INSUFFICIENT_RESOURCES, nullptr},
        {"link", [] { Kernel::injectFaults(Kernel::FaultPoint::SymbolicLinkCreation, 1); },
         STATUS_INSUFFICIENT_RESOURCES, "Can not create symbolic link"},
        {"worker thread", [] { Kernel::injectFaults(Kernel::FaultPoint::ThreadCreation, 1); },
         STATUS_INSUFFICIENT_RESOURCES, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the debug lines before arranging lets traced() see only this load's output.
        Kernel::clearDebugLines();
        c.arrange();
        // loadDriver() returns the status, unlike load(). m_driver must stay null on failure.
        EXPECT_EQ(loadDriver(), c.status);
        EXPECT_EQ(m_driver, nullptr);
        // Faults and pool failure are switched off before the checks and the reload, so the second
        // load runs without injected errors.
        Kernel::clearFaults();
        Kernel::PoolStats::failAllocations(0, 0);
        EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\PelkDriveControl0"));
        EXPECT_FALSE(Kernel::deviceExists(u"\\Device\\PelkDriveVolume0"));
        EXPECT_FALSE(Kernel::linkTarget(u"\\??\\PelkDriveControl0").has_value());
        // A failed load must free every pool block it took, whatever its tag.
        EXPECT_EQ(Kernel::PoolStats::outstandingTotal(), 0u);
        EXPECT_EQ(Kernel::liveSystemThreads(), 0u);
        // Only a link failure promises a debug line.
        if (c.trace) {
            EXPECT_TRUE(traced(c.trace));
        }
        // And the driver loads afterwards.
        load();
        unload();
    }
}

} // namespace
} // namespace DriverTest
