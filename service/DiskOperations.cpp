/*
 * Serves dismount, letter-assignment and format requests against the driver's volumes for one
 * sender, whose account id the object holds. Each handler writes result.error and returns at the
 * first failed check: the request's text fields, then that the volume belongs to the driver
 * (through m_volumes), then senderOwns, and only after that touches the volume. Unmount and format
 * find the volume by its letter, while mount asks the driver's control device, opened for that one
 * request. Formatting also pushes progress records to the client through m_sendResult while it
 * runs.
 */
#include "DiskOperations.h"

#include "DriveLetters.h"
#include "FormatCallback.h"
#include "RequestText.h"
#include "shared/DriveLetter.h"
#include "win32/Devices.h"
#include "win32/Handles.h"
#include "win32/Volumes.h"

#include <strings.h>

namespace PelkService {

namespace {

constexpr size_t MaxFormatText = 1024;

// Sends an IOCTL with no input or output buffer to an open volume handle; the byte count the call
// requires is ignored.
bool volumeControl(HANDLE volume, DWORD code) {
    DWORD returned = 0;
    return DeviceIoControl(volume, code, nullptr, 0, nullptr, 0, &returned, nullptr);
}

} // namespace

bool CDiskOperations::senderOwns(const std::string& volume) const {
    // Uid 0 may act on any volume and uid -1 on none. Any other uid must equal the owner
    // GetVolumeOwner reports: sender 1000 with owner 1000 passes, while owner 1001 or a failed
    // lookup refuses.
    if (m_senderUid == 0) {
        return true;
    }
    DWORD owner = 0;
    return m_senderUid != static_cast<uint32_t>(-1) && GetVolumeOwner(volume.c_str(), &owner) &&
           owner == m_senderUid;
}

void CDiskOperations::onQueryUnmountDisk(const tQueryUnmountDisk& query, tQueryResult& result) {
    std::string path;
    VDisk::VDiskQuery volume{};
    // The path must be the one the driver has open for this letter and volume number, so a request
    // cannot name some other device under a driver letter.
    if (!fieldText(query.volumePath, path) || !m_volumes.ownsLetter(query.driveLetter, volume) ||
        !m_volumes.isOpenPath(path, query.driveLetter, volume.volumeNumber)) {
        result.error = ErrorOpenVolume;
        return;
    }
    // The sender must own the disk, and the driver must hold its leave to unmount it.
    const std::string drive = {static_cast<char>(DriveLetter::upper(query.driveLetter)), ':'};
    // Because of the short-circuit order, a sender who fails the ownership check never reaches
    // takeUnmountClaim.
    if (!senderOwns(drive) || !m_volumes.takeUnmountClaim(volume.volumeNumber)) {
        result.error = ErrorNotOwner;
        return;
    }
    HANDLE handle = CDriverVolumes::openDevice(path);
    if (handle == INVALID_HANDLE_VALUE) {
        result.error = ErrorOpenVolume;
        return;
    }
    // A zero noLock means lock first. A failed lock ends the request before any dismount, with the
    // handle closed.
    bool lock = query.noLock == 0;
    if (lock && !volumeControl(handle, FSCTL_LOCK_VOLUME)) {
        CloseHandle(handle);
        result.error = ErrorLockVolume;
        return;
    }
    volumeControl(handle, FSCTL_DISMOUNT_VOLUME); // its result is not examined
    if (lock) {
        volumeControl(handle, FSCTL_UNLOCK_VOLUME);
    }
    CloseHandle(handle);
    // The letter is removed only after the volume handle is closed; a failure here is the
    // request's only error.
    if (!removeDriveLetter(query.driveLetter)) {
        result.error = ErrorRemoveLetter;
    }
}

void CDiskOperations::onQueryMountDisk(const tQueryMountDisk& query, tQueryResult& result) {
    std::string target;
    std::string device;
    // Only the driver's own control device is asked, and only about the driver's own volumes.
    if (!fieldText(query.targetPath, target) || !fieldText(query.deviceName, device) ||
        strcasecmp(device.c_str(), m_settings.controlName.c_str()) != 0) {
        result.error = ErrorOpenControlDevice;
        return;
    }
    // Waits up to HeldDeviceWaitMs while another program holds the control device.
    HANDLE control = CDriverVolumes::openDeviceWaiting("\\\\.\\" + device + "0",
                                                       CDriverVolumes::HeldDeviceWaitMs);
    if (control == INVALID_HANDLE_VALUE) {
        result.error = ErrorOpenControlDevice;
        return;
    }
    VDisk::VDiskQuery volume{};
    // A letter the driver does not have fails like giving the letter would.
    if (!CDriverVolumes::query(control, query.driveLetter, volume)) {
        CloseHandle(control);
        result.error = ErrorGiveLetter;
        return;
    }
    // The target must be the device path of the volume the driver reports at that letter.
    if (!m_volumes.isDevicePath(target, volume.volumeNumber)) {
        CloseHandle(control);
        result.error = ErrorOpenControlDevice;
        return;
    }
    // A letter goes only to a volume its sender mounted: nobody re-letters another's disk.
    if (!senderOwns(target)) {
        CloseHandle(control);
        result.error = ErrorNotOwner;
        return;
    }
    // The control handle is closed whether or not the letter was given.
    bool given = giveDriveLetter(control, target, query.driveLetter, query.announce != 0);
    CloseHandle(control);
    if (!given) {
        result.error = ErrorGiveLetter;
    }
}

void CDiskOperations::onQueryFormatDisk(const tQueryFormatDisk& query, tQueryResult& result,
                                        bool quick) {
    // Each percent reported during the format goes to the client as its own result record with a
    // zero first field, apart from the final `result`.
    tFormatCallback callback([this](int32_t percent) { m_sendResult(tQueryResult{0, percent}); });
    // The scope lives until return and so covers the FormatEx call. Its failed(), not any return
    // value of FormatEx, decides whether the format counts as done.
    CFormatProgressScope scope(callback);
    std::string fileSystem;
    std::string label;
    VDisk::VDiskQuery volume{};
    if (!fieldText(query.fileSystem, fileSystem) || !fieldText(query.label, label) ||
        !m_volumes.ownsLetter(query.driveLetter, volume)) {
        result.error = ErrorFormat;
        return;
    }
    // Label and file-system names are cut to 1024 UTF-16 units, matching the buffer the label is
    // read back into.
    std::u16string labelText = toUtf16(label).substr(0, MaxFormatText);
    std::u16string fileSystemText = toUtf16(fileSystem).substr(0, MaxFormatText);
    char letter = DriveLetter::upper(query.driveLetter);
    if (!senderOwns(std::string{letter, ':'})) {
        result.error = ErrorNotOwner;
        return;
    }

    HMODULE library = LoadLibraryA("fmifs.dll");
    auto formatEx =
        library ? reinterpret_cast<PFORMATEX>(GetProcAddress(library, "FormatEx")) : nullptr;
    auto compression = library ? reinterpret_cast<PENABLEVOLUMECOMPRESSION>(
                                     GetProcAddress(library, "EnableVolumeCompression"))
                               : nullptr;
    // Both entry points must resolve. Otherwise the loaded library is freed before returning.
    if (!formatEx || !compression) {
        if (library) {
            FreeLibrary(library);
        }
        result.error = ErrorFormat;
        return;
    }
    std::u16string root = {static_cast<char16_t>(letter), u':', u'\\'};
    // Fixed drives are formatted as hard disks, everything else as removable media.
    DWORD media = GetDriveTypeW(root.c_str()) == DRIVE_FIXED ? FMIFS_HARDDISK : FMIFS_REMOVABLE;
    formatEx(root.data(), media, fileSystemText.data(), labelText.data(), quick ? TRUE : FALSE, 0,
             formatProgressRoutine);
    FreeLibrary(library);
    if (scope.failed()) {
        result.error = ErrorFormat;
        return;
    }
    // The formatter wrote the label with the file system; a separate relabel (the volume off
    // and on again) only where it came out otherwise.
    char16_t written[MaxFormatText + 1] = {};
    // The zeroed 1025-unit buffer holds any label up to the cut length plus its terminator. A
    // failed read, or a mismatch whose relabel or following re-read fails, reports ErrorFormat;
    // "DATA" read back as "DATA" skips the relabel.
    if (!GetVolumeInformationW(root.c_str(), written, MaxFormatText + 1, nullptr, nullptr, nullptr,
                               nullptr, 0) ||
        (labelText != written && (!SetVolumeLabelW(root.c_str(), labelText.c_str()) ||
                                  !GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr,
                                                         nullptr, nullptr, 0)))) {
        result.error = ErrorFormat;
    }
}

} // namespace PelkService
