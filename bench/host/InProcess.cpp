#include "InProcess.h"

#include "DriverEntry.h"
#include "kernel/Kernel.h"
#include "shared/CipherIds.h"
#include "shared/VDiskRecords.h"
#include "win32/LowMemory.h"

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

NTSTATUS controlRequest(uint32_t code, void* record, uint32_t length) {
    uint32_t information = 0;
    return Kernel::deviceIoControl(g_state->control, code, record, length, record, length,
                                   &information);
}

} // namespace

bool setUp(const std::string& stateDir, const std::string& container, uint64_t offset,
           uint64_t size) {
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
    Win32::LowBuffer reserve(sizeof(VDisk::VDiskReserve));
    reserve.as<VDisk::VDiskReserve>()->driveLetter = 'P';
    if (!NT_SUCCESS(controlRequest(VDisk::IOCTL_VDISK_RESERVE, reserve.data(),
                                   sizeof(VDisk::VDiskReserve)))) {
        return false;
    }
    uint32_t number = reserve.as<VDisk::VDiskReserve>()->volumeNumber;
    Win32::LowBuffer record(sizeof(VDisk::VDiskMount));
    Win32::LowBuffer path(container.size() + 1);
    Win32::LowBuffer password(16);
    std::memcpy(path.data(), container.c_str(), container.size() + 1);
    std::strcpy(password.as<char>(), "bench");
    auto* m = record.as<VDisk::VDiskMount>();
    m->volumeNumber = number;
    m->storeKind = VDisk::StoreKindFile;
    m->dataSize = size;
    m->path = path.address();
    m->cipherId = CipherIds::Aes256;
    m->password = password.address();
    m->dataOffset = offset;
    uint32_t information = 0;
    if (!NT_SUCCESS(Kernel::deviceIoControl(g_state->control, VDisk::IOCTL_VDISK_MOUNT,
                                            record.data(), sizeof(VDisk::VDiskMount), nullptr, 0,
                                            &information))) {
        return false;
    }
    std::u16string volume = u"\\\\.\\PelkDriveVolume" + Kernel::toUtf16(std::to_string(number));
    return NT_SUCCESS(Kernel::openDevice(volume, self, g_state->volume));
}

int32_t emptyControl() {
    uint32_t information = 0;
    return Kernel::deviceIoControl(g_state->control, VDisk::controlCode(4), nullptr, 0, nullptr, 0,
                                   &information);
}

bool read(void* buffer, uint32_t length, uint64_t offset) {
    uint32_t information = 0;
    return NT_SUCCESS(Kernel::readDevice(g_state->volume, buffer, length, offset, &information)) &&
           information == length;
}

void tearDown() {
    if (!g_state) {
        return;
    }
    Kernel::closeDevice(g_state->volume);
    Kernel::closeDevice(g_state->control);
    if (g_state->driver) {
        Kernel::unloadDriver(g_state->driver);
    }
    g_state.reset();
}

} // namespace InProcess
