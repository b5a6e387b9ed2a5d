#include "MountedContainers.h"

#include "DriveControlAccess.h"

#include "drivecontrol/IEnumDrivesCallback.h"

#include <filesystem>
#include <vector>

namespace PelkContainers {

namespace {

struct tMountedDisks final : PelkDrive::IEnumDrivesCallback {
    struct Disk {
        char letter;
        std::string container;
    };
    std::vector<Disk> disks;

    void onDrive(PelkDrive::IDriveInfo* drive) override {
        if (drive != nullptr)
            disks.push_back({drive->getLetter(), drive->getContainerPath()});
    }
};

tMountedDisks mountedDisks() {
    tMountedDisks found;
    PelkDrive::IPelkDriveControl* control = driveControl();
    // Without a driver nothing is mounted.
    if (control != nullptr && control->driverIsRunning())
        control->enumDrives(&found);
    return found;
}

} // namespace

bool containerIsMounted(const std::string& path) {
    for (const auto& disk : mountedDisks().disks) {
        std::error_code error;
        if (!disk.container.empty() && std::filesystem::equivalent(disk.container, path, error))
            return true;
    }
    return false;
}

uint32_t lettersInUse() {
    uint32_t used = 0;
    for (const auto& disk : mountedDisks().disks) {
        if (disk.letter >= 'A' && disk.letter <= 'Z')
            used |= 1u << (disk.letter - 'A');
    }
    return used;
}

} // namespace PelkContainers
