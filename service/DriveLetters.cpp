/*
 * Gives and removes drive letters for the driver's volumes through the mount manager device,
 * volume mount points and DOS device definitions. Giving may first announce the volume's device
 * path to the mount manager. It then asks the driver which volume holds the letter, clears one
 * letter the system assigned that volume, and creates both the mount point and the raw DOS device,
 * where either one succeeding counts. Removal undoes both forms, and both operations first require
 * the mount manager device to open.
 */
#include "DriveLetters.h"

#include "RequestText.h"
#include "shared/DriveLetter.h"
#include "win32/Devices.h"
#include "win32/Handles.h"
#include "win32/Volumes.h"

#include <cstring>

namespace PelkService {

namespace {

constexpr DWORD ArrivalInputBytes = 512;
constexpr char LastSearchedLetter = 'Y'; // Z is not examined

// Input layout: a 16-bit byte length, then the UTF-16 path without terminator, in a zeroed
// 512-byte block that is sent whole. Paths over 510 bytes (255 units) are refused; an 18-unit path
// stores length 36.
bool announceVolume(const std::string& targetPath) {
    std::u16string target = toUtf16(targetPath);
    uint8_t input[ArrivalInputBytes] = {};
    size_t bytes = target.size() * sizeof(char16_t);
    if (bytes > ArrivalInputBytes - sizeof(uint16_t)) {
        return false;
    }
    auto length = static_cast<uint16_t>(bytes);
    std::memcpy(input, &length, sizeof(length));
    std::memcpy(input + sizeof(length), target.data(), bytes);
    HANDLE manager = CDriverVolumes::openDevice("\\\\.\\MountPointManager");
    if (manager == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD returned = 0;
    BOOL done = DeviceIoControl(manager, IOCTL_MOUNTMGR_VOLUME_ARRIVAL_NOTIFICATION, input,
                                sizeof(input), nullptr, 0, &returned, nullptr);
    CloseHandle(manager);
    return done;
}

} // namespace

bool mountManagerPresent() {
    HANDLE manager = CDriverVolumes::openDevice("\\\\.\\MountPointManager");
    if (manager == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(manager);
    return true;
}

bool removeDriveLetter(uint8_t letter) {
    if (!mountManagerPresent()) {
        return false;
    }
    const char device[] = {DriveLetter::upper(letter), ':', 0};
    const char root[] = {DriveLetter::upper(letter), ':', '\\', 0};
    // Both removals are attempted even when the first fails.
    bool removedDevice = DefineDosDeviceA(DDD_REMOVE_DEFINITION, device, nullptr);
    bool removedMountPoint = DeleteVolumeMountPointA(root);
    return removedDevice || removedMountPoint;
}

bool giveDriveLetter(HANDLE control, const std::string& targetPath, uint8_t letter, bool announce) {
    if (!mountManagerPresent() || (announce && !announceVolume(targetPath))) {
        return false;
    }
    VDisk::VDiskQuery answer{};
    if (!CDriverVolumes::query(control, letter, answer)) {
        return false;
    }
    std::string volume = CDriverVolumes::mountPointName(answer);
    std::string atLetter = CDriverVolumes::volumeAtLetter(DriveLetter::upper(letter));
    // An empty answer means nothing is mounted at the letter, so it may be given.
    if (!atLetter.empty() && atLetter != volume) {
        return false; // another volume's letter is not taken over
    }
    // The volume keeps no letter that the system gave it on arrival.
    for (char other = 'A'; !volume.empty() && other <= LastSearchedLetter; ++other) {
        if (CDriverVolumes::volumeAtLetter(other) == volume) {
            const char root[] = {other, ':', '\\', 0};
            DeleteVolumeMountPointA(root);
            break;
        }
    }
    // The mount-point text keeps the letter as the request gives it.
    const char16_t mountPoint[] = {static_cast<char16_t>(letter), u':', u'\\', 0};
    std::u16string volumeName = toUtf16(volume);
    // Without a volume name no mount point is made, and only the DOS device can succeed.
    bool mounted = !volume.empty() && SetVolumeMountPointW(mountPoint, volumeName.c_str());
    const char device[] = {DriveLetter::upper(letter), ':', 0};
    bool defined = DefineDosDeviceA(DDD_RAW_TARGET_PATH, device, targetPath.c_str());
    return mounted || defined;
}

} // namespace PelkService
