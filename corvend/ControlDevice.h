// The driver's control device, opened only for the calls that need it: the device is
// exclusive and the helper service opens it too while giving a letter.
#pragma once

#include "shared/VDiskRecords.h"

#include <cstdint>
#include <string>

namespace Corvend {

class CControlDevice final {
public:
    CControlDevice();
    ~CControlDevice();
    CControlDevice(const CControlDevice&) = delete;
    CControlDevice& operator=(const CControlDevice&) = delete;

    // False with the Corvend error already set.
    bool isOpen() const { return m_handle != nullptr; }
    void* handle() const { return m_handle; }
    void close();

    // Request records live in low memory: their pointer fields are 32-bit.
    bool control(uint32_t code, void* record, uint32_t length, bool answerInRecord = false);
    bool query(char letter, VDisk::VDiskQuery& answer);
    // The same, with the device and inode of the volume's file.
    bool query(char letter, VDisk::VDiskQueryFile& answer);
    bool unmountVolume(uint32_t number);
    // Leave for the helper service to take the volume's letter away: only for the account
    // that mounted it, or root (GetLastError() is ERROR_ACCESS_DENIED for anyone else).
    bool claimUnmount(uint32_t number);

private:
    void* m_handle = nullptr;
};

} // namespace Corvend
