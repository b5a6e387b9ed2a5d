// The mounted disks as the driver reports them, one IDriveInfo per letter.
#include "ControlDevice.h"
#include "DriveInfo.h"
#include "DriveOperations.h"
#include "LastError.h"
#include "MountedDrives.h"

#include "drivecontrol/CorvendErrors.h"
#include "shared/DriveLetter.h"

#include <array>
#include <memory>
#include <mutex>

namespace Corvend {

using namespace PelkDrive;

namespace {

// Guards only the creation of slots in g_infos. Slots are never reset, so a pointer from
// driveInfoFor lives until the process ends.
std::mutex g_infoLock;
std::array<std::unique_ptr<CDriveInfo>, 26> g_infos;

} // namespace

CDriveInfo::CDriveInfo(char letter)
    : m_letter(letter), m_rootPath{letter, ':', '\\'}, m_folderPath(driveFolder(letter)) {}

void CDriveInfo::update(const VDisk::VDiskQueryFile& answer) {
    m_answer = answer.query;
    m_fileDevice = answer.fileDevice;
    m_fileInode = answer.fileInode;
    m_folderPath = driveFolder(m_letter); // the drives directory may differ per system instance
    // Only a file store has a container path; a memory store gets an empty one.
    m_containerPath = m_answer.storeKind == VDisk::StoreKindFile
                          ? mountedPath(m_letter, m_answer.volumeNumber, m_answer.dataSize)
                          : "";
}

bool CDriveInfo::getContainerFile(uint64_t& device, uint64_t& inode) {
    // A device and inode that are both zero are treated as not reported.
    if (m_answer.storeKind != VDisk::StoreKindFile || (m_fileDevice == 0 && m_fileInode == 0))
        return false;
    device = m_fileDevice;
    inode = m_fileInode;
    return true;
}

bool CDriveInfo::refresh() {
    CControlDevice device;
    VDisk::VDiskQueryFile answer{};
    // A device that failed to open already carries the constructor's error.
    if (!device.isOpen())
        return false;
    // Any query failure is reported as the letter not being mounted.
    if (!device.query(m_letter, answer))
        return fail(ErrorDiskNotMounted);
    update(answer);
    return true;
}

CDriveInfo* driveInfoFor(char letter) {
    const char target = DriveLetter::upper(letter);
    // A result of 0 means the character is not a drive letter.
    if (target == 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_infoLock);
    // 'A' maps to slot 0 and 'Z' to slot 25.
    auto& info = g_infos[target - 'A'];
    if (!info)
        info = std::make_unique<CDriveInfo>(target);
    return info.get();
}

bool enumDrives(IEnumDrivesCallback* callback) {
    std::array<VDisk::VDiskQueryFile, 26> answers{};
    std::string mounted;
    {
        CControlDevice device;
        if (!device.isOpen())
            return false;
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            // A letter whose query fails is simply skipped, and its answer slot stays zeroed.
            if (device.query(letter, answers[letter - 'A']))
                mounted.push_back(letter);
        }
    }
    // Called with the device closed: a callback may ask the library again.
    for (char letter : mounted) {
        CDriveInfo* info = driveInfoFor(letter);
        info->update(answers[letter - 'A']);
        callback->onDrive(info);
    }
    // With nothing mounted, the callback is never called and the result is still success.
    setLastError(ErrorNone);
    return true;
}

IDriveInfo* getDrive(char letter) {
    CDriveInfo* info = driveInfoFor(letter);
    if (info == nullptr) {
        setLastError(ErrorInvalidParameter);
        return nullptr;
    }
    // refresh has already set the error when it fails.
    if (!info->refresh())
        return nullptr;
    setLastError(ErrorNone);
    return info;
}

} // namespace Corvend
