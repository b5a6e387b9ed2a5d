/*
 * Runs the driver inside this process through the kernel layer. setUp loads the driver, opens its
 * control device, reserves and mounts one AES volume, and opens that volume, keeping all three
 * handles in one file-scope state. emptyControl and read send requests through those handles, and
 * tearDown releases them. setUp must return true before emptyControl or read are called. tearDown
 * also copes with a setUp that failed partway, or that never ran.
 */
#include "InProcess.h"

#include "DriverEntry.h"
#include "kernel/Kernel.h"
#include "shared/CipherIds.h"
#include "shared/VDiskRecords.h"
#include "testsupport/KernelVolumes.h"

#include <cstring>
#include <memory>

namespace InProcess {

namespace {

struct State {
    DRIVER_OBJECT* driver = nullptr;
    Kernel::FileHandle control;
    Kernel::FileHandle volume;
};

std::unique_ptr<State> g_state;

} // namespace

TestSupport::tVolumeMount benchMount(const std::string& container, uint64_t offset, uint64_t size) {
    TestSupport::tVolumeMount mount;
    mount.path = container;
    mount.offset = offset;
    mount.size = size;
    mount.cipherId = CipherIds::Aes256;
    mount.password = "bench";
    return mount;
}

bool setUp(const std::string& stateDir, const std::string& container, uint64_t offset,
           uint64_t size) {
    // The state is created first, so that tearDown finds it even when a later step fails.
    g_state = std::make_unique<State>();
    Kernel::setStateDirectory(stateDir);
    if (!NT_SUCCESS(Kernel::loadDriver(
            DriverEntry, u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\PelkDrive",
            &g_state->driver))) {
        return false;
    }
    auto self = Kernel::CallerContext::self();
    if (!NT_SUCCESS(Kernel::openDevice(u"\\\\.\\PelkDriveControl0", self, g_state->control))) {
        return false;
    }
    TestSupport::tReservedVolume reserved;
    // Drive letter 'P' keeps this mount apart from the host-side mount, which uses 'H'.
    if (!NT_SUCCESS(TestSupport::reserveAndMount(g_state->control, 'P',
                                                 benchMount(container, offset, size), reserved))) {
        return false;
    }
    const uint32_t number = reserved.number;
    // The device name comes from the reserved number; for example, number 3 gives a name ending in
    // "Volume3".
    std::u16string volume = u"\\\\.\\PelkDriveVolume" + Kernel::toUtf16(std::to_string(number));
    return NT_SUCCESS(Kernel::openDevice(volume, self, g_state->volume));
}

int32_t emptyControl() {
    uint32_t information = 0;
    return Kernel::sendRequest(
        g_state->control,
        Kernel::Request::deviceControl(VDisk::controlCode(4), nullptr, 0, nullptr, 0),
        &information);
}

bool read(void* buffer, uint32_t length, uint64_t offset) {
    uint32_t information = 0;
    return NT_SUCCESS(Kernel::sendRequest(
               g_state->volume, Kernel::Request::read(buffer, length, offset), &information)) &&
           information == length;
}

void tearDown() {
    if (!g_state) {
        return;
    }
    // Both device handles are closed before the driver is unloaded.
    Kernel::closeDevice(g_state->volume);
    Kernel::closeDevice(g_state->control);
    if (g_state->driver) {
        Kernel::unloadDriver(g_state->driver);
    }
    g_state.reset();
}

} // namespace InProcess
