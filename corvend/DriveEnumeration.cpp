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

std::mutex g_infoLock;
std::array<std::unique_ptr<CDriveInfo>, 26> g_infos;

} // namespace

CDriveInfo::CDriveInfo(char letter)
    : m_letter(letter), m_rootPath{letter, ':', '\\'}, m_folderPath(driveFolder(letter)) {}

void CDriveInfo::update(const VDisk::VDiskQuery& answer) {
    m_answer = answer;
    m_folderPath = driveFolder(m_letter); // the drives directory may differ per system instance
    m_containerPath = answer.storeKind == VDisk::StoreKindFile
                          ? mountedPath(m_letter, answer.volumeNumber, answer.dataSize)
                          : "";
}

bool CDriveInfo::refresh() {
    CControlDevice device;
    VDisk::VDiskQuery answer{};
    if (!device.isOpen())
        return false;
    if (!device.query(m_letter, answer))
        return fail(ErrorDiskNotMounted);
    update(answer);
    return true;
}

CDriveInfo* driveInfoFor(char letter) {
    const char target = DriveLetter::upper(letter);
    if (target == 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_infoLock);
    auto& info = g_infos[target - 'A'];
    if (!info)
        info = std::make_unique<CDriveInfo>(target);
    return info.get();
}

bool enumDrives(IEnumDrivesCallback* callback) {
    std::array<VDisk::VDiskQuery, 26> answers{};
    std::string mounted;
    {
        CControlDevice device;
        if (!device.isOpen())
            return false;
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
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
    setLastError(ErrorNone);
    return true;
}

IDriveInfo* getDrive(char letter) {
    CDriveInfo* info = driveInfoFor(letter);
    if (info == nullptr) {
        setLastError(ErrorInvalidParameter);
        return nullptr;
    }
    if (!info->refresh())
        return nullptr;
    setLastError(ErrorNone);
    return info;
}

} // namespace Corvend
