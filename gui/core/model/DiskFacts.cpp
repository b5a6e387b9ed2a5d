/*
 * Fills `tDiskFacts` from the drive-info getters and then from the volume's free-space and
 * information queries; `freePercent` derives the pie's share from it.
 */
#include "model/DiskFacts.h"

#include "PelkUtilities/Translate.h"
#include "win32/Volumes.h"

#include <algorithm>

namespace QuorlinCore {

tDiskFacts readDiskFacts(PelkDrive::IDriveInfo* drive) {
    tDiskFacts facts;
    if (drive == nullptr)
        return facts;
    facts.valid = true;
    facts.rootPath = drive->getRootPath();
    facts.cipherId = drive->getCipherId();
    facts.readOnly = drive->isReadOnly();
    if (const char* folder = drive->getFolderPath(); folder != nullptr)
        facts.folderPath = folder;
    if (const char* container = drive->getContainerPath(); container != nullptr)
        facts.containerPath = container;
    ULARGE_INTEGER toCaller{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER totalFree{};
    // When this query fails, all three sizes stay 0, so `freePercent` gives 0.
    if (GetDiskFreeSpaceExA(facts.rootPath.c_str(), &toCaller, &total, &totalFree)) {
        // Free is what the person can write; the blocks kept for root count as neither.
        facts.totalBytes = total.QuadPart;
        // Example: total 100, caller-free 80 and total-free 90 give free 80 and used 10. The 10
        // reserved blocks are in neither.
        facts.freeBytes = std::min(toCaller.QuadPart, total.QuadPart);
        facts.usedBytes = total.QuadPart - std::min(totalFree.QuadPart, total.QuadPart);
    }
    char label[256] = {};
    char fileSystem[64] = {};
    // When the query fails or reports an empty file-system name, the label stays "".
    if (GetVolumeInformationA(facts.rootPath.c_str(), label, sizeof label, nullptr, nullptr,
                              nullptr, fileSystem, sizeof fileSystem) &&
        fileSystem[0] != 0) {
        facts.label = label;
        facts.fileSystem = fileSystem;
    } else {
        facts.fileSystem = PelkUtilities::translate("not formatted");
    }
    return facts;
}

int freePercent(const tDiskFacts& facts) {
    if (facts.totalBytes == 0)
        return 0;
    // Integer division rounds down: 1 free byte of 3 gives 33.
    return static_cast<int>(facts.freeBytes * 100 / facts.totalBytes);
}

} // namespace QuorlinCore
