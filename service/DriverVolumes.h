// The driver's own volumes: the service works only on these, so that a client cannot make it
// dismount, re-letter or format any other disk of the system.
#pragma once

#include "DriverSettings.h"
#include "shared/VDiskRecords.h"
#include "win32/Types.h"

#include <cstdint>
#include <string>

namespace PelkService {

class CDriverVolumes final {
public:
    explicit CDriverVolumes(const tDriverSettings& settings) : m_settings(settings) {}

    // Opens the driver's control device (read/write, shared, existing), waiting while another
    // program holds it (see openDeviceWaiting): INVALID_HANDLE_VALUE when it cannot be opened.
    HANDLE openControl() const;
    static HANDLE openDevice(const std::string& path);
    // The driver's control device admits one handle at a time: a program's short request may
    // hold it. Tried again for up to `milliseconds` while it is refused so.
    static HANDLE openDeviceWaiting(const std::string& path, DWORD milliseconds);
    // How long the service waits for a held control device: a mount by another program holds it
    // for a moment; held longer, the open fails (well inside a client's wait for an answer).
    static constexpr DWORD HeldDeviceWaitMs = 3500;

    // The mounted volume that has `letter` (the letter as given, else in its other case).
    static bool query(HANDLE control, uint8_t letter, VDisk::VDiskQuery& answer);
    bool find(uint8_t letter, VDisk::VDiskQuery& answer) const;

    // The volume's name in the form mount-point calls take ("\\?\Volume{...}\"), made from the
    // mount manager's link in the answer; empty when the driver has none.
    static std::string mountPointName(const VDisk::VDiskQuery& answer);
    // What "X:\" is the mount point of; empty when nothing.
    static std::string volumeAtLetter(char letter);

    // "\Device\<volume base name><number>", ignoring case.
    bool isDevicePath(const std::string& path, uint32_t number) const;
    // "\\.\X:" with the request's letter, or "\\.\<volume base name><number>".
    bool isOpenPath(const std::string& path, uint8_t letter, uint32_t number) const;
    // The letter is one of the driver's volumes and nothing else is mounted at it.
    bool ownsLetter(uint8_t letter, VDisk::VDiskQuery& answer) const;
    // The requesting program's leave to unmount the volume, taken from the driver (which gave
    // it only to the account that mounted the disk, or root). False without one.
    bool takeUnmountClaim(uint32_t number) const;

private:
    tDriverSettings m_settings;
};

} // namespace PelkService
