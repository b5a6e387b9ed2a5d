// PelkDrive.sys loaded the way the host loads it: opened as a module, its entry resolved by
// name, the kernel's symbols taken from this process.
#include "LowMemory.h"

#include "kernel/Kernel.h"
#include "shared/CipherIds.h"
#include "shared/VDiskRecords.h"
#include "testsupport/KernelVolumes.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

namespace DriverTest {
namespace {

using namespace VDisk;

// Each test opens the driver module afresh from PELKDRIVE_MODULE with dlopen. RTLD_NOW resolves
// every kernel symbol the module needs at open, so a missing symbol fails SetUp. RTLD_LOCAL keeps
// the module's own symbols out of later lookups by other modules.
class Module : public ::testing::Test {
protected:
    void SetUp() override {
        // The kernel's state directory is pointed at this test's temporary directory before the
        // module is opened.
        Kernel::setStateDirectory(m_dir.path());
        m_module = dlopen(PELKDRIVE_MODULE, RTLD_NOW | RTLD_LOCAL);
        // dlerror() explains why the open failed.
        ASSERT_NE(m_module, nullptr) << dlerror();
    }
    void TearDown() override {
        // If SetUp's assertion failed, m_module is null and there is nothing to close.
        if (m_module)
            dlclose(m_module);
    }

    // Sends one device-control request on the handle and discards the returned byte count.
    NTSTATUS control(Kernel::FileHandle& handle, uint32_t code, void* in, uint32_t inLength,
                     void* out = nullptr, uint32_t outLength = 0) {
        uint32_t information = 0;
        return Kernel::sendRequest(
            handle, Kernel::Request::deviceControl(code, in, inLength, out, outLength),
            &information);
    }

    TestSupport::TempDir m_dir{"pelkmodule"};
    void* m_module = nullptr;
};

// The mangled names are Driver::trace(const char*, ...) and Driver::createCipher(unsigned int).
// The module must resolve DriverEntry and neither of these.
TEST_F(Module, ExportsOnlyTheEntry) {
    EXPECT_NE(dlsym(m_module, "DriverEntry"), nullptr);
    EXPECT_EQ(dlsym(m_module, "_ZN6Driver5traceEPKcz"), nullptr); // Driver::trace
    EXPECT_EQ(dlsym(m_module, "_ZN6Driver12createCipherEj"), nullptr);
}

// Runs the host's whole sequence through the module's own entry point. It loads the driver, mounts
// a 1 MiB memory volume with AES-256, and writes and reads it. It then queries the mount and
// unloads, checking that nothing is left.
TEST_F(Module, LoadServeAndUnload) {
    auto entry = reinterpret_cast<Kernel::DriverEntryFn>(dlsym(m_module, "DriverEntry"));
    ASSERT_NE(entry, nullptr);
    DRIVER_OBJECT* driver = nullptr;
    ASSERT_EQ(
        Kernel::loadDriver(
            entry, u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\PelkDrive", &driver),
        STATUS_SUCCESS);
    {
        Kernel::FileHandle handle;
        ASSERT_EQ(
            Kernel::openDevice(u"\\\\.\\PelkDriveControl0", Kernel::CallerContext::self(), handle),
            STATUS_SUCCESS);
        TestSupport::tVolumeMount mount;
        mount.storeKind = StoreKindMemory;
        mount.size = 1 << 20;
        mount.cipherId = CipherIds::Aes256;
        TestSupport::tReservedVolume reserved;
        // Reserving and mounting letter 'M' as the first volume must give number 0, which is why
        // PelkDriveVolume0 is opened next.
        ASSERT_EQ(TestSupport::reserveAndMount(handle, 'M', mount, reserved), STATUS_SUCCESS);
        ASSERT_EQ(reserved.number, 0u);

        Kernel::FileHandle volume;
        ASSERT_EQ(
            Kernel::openDevice(u"\\\\.\\PelkDriveVolume0", Kernel::CallerContext::self(), volume),
            STATUS_SUCCESS);
        // The buffers are static and aligned to a page. Byte i holds i * 7 mod 256, for example
        // byte 37 holds 259 mod 256 = 3, so a shifted or stale block would not compare equal.
        alignas(4096) static uint8_t data[8192], back[8192];
        for (size_t i = 0; i < sizeof(data); ++i)
            data[i] = uint8_t(i * 7);
        uint32_t information = 0;
        // Writing 8192 bytes at offset 4096 covers two pages, starting one page into the volume.
        ASSERT_EQ(Kernel::sendRequest(volume, Kernel::Request::write(data, sizeof(data), 4096),
                                      &information),
                  STATUS_SUCCESS);
        ASSERT_EQ(Kernel::sendRequest(volume, Kernel::Request::read(back, sizeof(back), 4096),
                                      &information),
                  STATUS_SUCCESS);
        EXPECT_EQ(std::memcmp(data, back, sizeof(data)), 0);

        // The query record is both input and output. Its first byte names the letter, and the
        // driver writes the answer into the same low-memory block, since no output buffer is
        // passed.
        LowBlock query(sizeof(VDiskQuery));
        query.data()[0] = 'M';
        ASSERT_EQ(control(handle, IOCTL_VDISK_QUERY, query.data(), sizeof(VDiskQuery)),
                  STATUS_SUCCESS);
        EXPECT_EQ(query.as<VDiskQuery>().cipherId, CipherIds::Aes256);
        // Only the one write counts, so the written byte total is exactly the 8192 bytes sent.
        EXPECT_EQ(query.as<VDiskQuery>().bytesWritten, sizeof(data));
    }
    // The handles closed with the inner scope, yet pool blocks tagged "Ddk " are still held while
    // the driver is loaded. That makes the zero total after unload a real check.
    EXPECT_GT(Kernel::PoolStats::outstanding(Kernel::poolTag("Ddk ")), 0u);
    ASSERT_EQ(Kernel::unloadDriver(driver), STATUS_SUCCESS);
    EXPECT_EQ(Kernel::PoolStats::outstandingTotal(), 0u);
    EXPECT_EQ(Kernel::liveSystemThreads(), 0u);
}

} // namespace
} // namespace DriverTest
