// The reserve and mount records of DriverVolumes and KernelVolumes, in low memory, filled as
// the drive-control library fills them.
#pragma once

#include "testsupport/VolumeMount.h"

#include "shared/VDiskRecords.h"
#include "win32/LowMemory.h"

namespace TestSupport {

class ReserveRecord final {
public:
    explicit ReserveRecord(char letter);
    void* data() const { return m_record.data(); }
    bool valid() const { return m_record.data() != nullptr; }
    tReservedVolume answer() const;

private:
    Win32::LowBuffer m_record{sizeof(VDisk::VDiskReserve)};
};

class MountRecord final {
public:
    MountRecord(uint32_t number, const tVolumeMount& mount);
    void* data() const { return m_record.data(); }
    bool valid() const;

private:
    Win32::LowBuffer m_record{sizeof(VDisk::VDiskMount)};
    Win32::LowBuffer m_path;
    Win32::LowBuffer m_password;
};

} // namespace TestSupport
