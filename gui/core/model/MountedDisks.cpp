/*
 * Builds the rows of the mounted-disk and favourite lists. A callback collector turns each drive
 * the control library enumerates into a row of translated texts, mountedIndexOf ties a container
 * path to one of those rows, and favoriteRows uses that index to mark each favourite. The other
 * helpers derive a row's letter, the status line and the row's tool tip.
 */
#include "model/MountedDisks.h"

#include "PelkUtilities/Translate.h"
#include "model/TranslatedFormat.h"
#include "shared/CipherIds.h"
#include "shared/StoreKind.h"

#include <cstdio>

using PelkUtilities::translate;

namespace QuorlinCore {

namespace {

// Receives one onDrive call per mounted disk and appends a row in that order; the rows are moved
// out once enumeration returns.
class CRowCollector final : public PelkDrive::IEnumDrivesCallback {
public:
    void onDrive(PelkDrive::IDriveInfo* drive) override {
        tMountedRow row;
        row.disk = drive->getRootPath();
        char size[32];
        // Whole mebibytes, truncated: a 1.5 GiB disk (1610612736 bytes) shows "1536".
        std::snprintf(size, sizeof size, "%d", static_cast<int>(drive->getSize() / 1048576));
        row.sizeMb = size;
        row.locationKind = drive->getLocation();
        // Only the memory store kind reads "RAM"; every other location kind reads "Container".
        row.location = translate(row.locationKind == VDisk::StoreKindMemory ? "RAM" : "Container");
        row.encryption = translate(std::string(CipherIds::nameOf(drive->getCipherId())));
        row.access = translate(drive->isReadOnly() ? "Read only" : "Full");
        const char* path = drive->getContainerPath();
        // A null path from the library becomes an empty string, which is how RAM disks and unknown
        // folders show up.
        row.containerPath = path != nullptr ? path : "";
        const char* folder = drive->getFolderPath();
        row.folderPath = folder != nullptr ? folder : "";
        rows.push_back(std::move(row));
    }
    std::vector<tMountedRow> rows;
};

} // namespace

// A null control yields an empty list rather than a failure.
std::vector<tMountedRow> listMountedDisks(PelkDrive::IPelkDriveControl* control) {
    CRowCollector collector;
    if (control != nullptr)
        control->enumDrives(&collector);
    return std::move(collector.rows);
}

int mountedIndexOf(const std::vector<tMountedRow>& disks, const std::string& path) {
    for (size_t i = 0; i < disks.size(); ++i) {
        // An empty path never matches, so a RAM disk's empty containerPath can't be mistaken for a
        // container.
        if (!path.empty() && disks[i].containerPath == path)
            return static_cast<int>(i);
    }
    return -1;
}

// Enumerates afresh on every call; index is set to -1 when nothing matches.
bool isContainerMounted(PelkDrive::IPelkDriveControl* control, const std::string& path,
                        int& index) {
    index = mountedIndexOf(listMountedDisks(control), path);
    return index >= 0;
}

std::vector<tFavoriteRow> favoriteRows(const std::vector<std::string>& favorites,
                                       const std::vector<tMountedRow>& disks) {
    std::vector<tFavoriteRow> rows;
    for (const std::string& path : favorites) {
        tFavoriteRow row;
        row.path = path;
        row.diskIndex = mountedIndexOf(disks, path);
        // diskIndex refers to the disks vector passed in, so it is only valid while that same list
        // is shown.
        row.status = translate(row.diskIndex >= 0 ? "Mounted" : "Unmounted");
        rows.push_back(std::move(row));
    }
    return rows;
}

char letterOf(const std::string& disk) {
    if (disk.empty())
        return 0;
    const char c = disk[0];
    // Lower-case letters are folded to upper case ("d:\" gives 'D'); anything outside A..Z and
    // a..z gives 0.
    return c >= 'A' && c <= 'Z' ? c : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : 0);
}

std::string mountedStatusText(size_t count) {
    if (count == 0)
        return translate("There are no mounted containers");
    char text[256];
    // The format goes through translatedFormat, so a translation whose conversions differ from
    // "%d" falls back to English instead of reading the wrong argument; the text is cut at 255
    // characters.
    std::snprintf(text, sizeof text, translatedFormat("Containers mounted: %d").c_str(),
                  static_cast<int>(count));
    return text;
}

std::string mountedRowTip(const tMountedRow& row) {
    // An empty container path marks a memory disk, so the tip names "RAM" instead of a file.
    std::string tip = row.containerPath.empty()
                          ? translate("RAM")
                          : withArgument("Container file: %s", row.containerPath);
    if (!row.folderPath.empty())
        tip += "\n" + withArgument("Files in: %s", row.folderPath);
    return tip;
}

} // namespace QuorlinCore
