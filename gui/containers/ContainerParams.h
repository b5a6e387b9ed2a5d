// What the creation wizard collects for a new container.
#pragma once

#include "ContainerKey.h"
#include "SecureText.h"

#include <cstdint>
#include <string>

namespace PelkContainers {

enum ContainerKind : int32_t {
    KindFile = 0,
    KindRam = 1,
    KindSubcontainer = 2,
};

struct ContainerParams {
    int32_t kind = KindFile;
    std::string path; // for a subcontainer: the container that receives it
    int32_t size = 0; // MB
    int32_t cipherId = 0;
    std::string password; // becomes the effective password when the creation starts
    std::string confirmation;
    tContainerKey key{}; // stored form
    std::string keyfile;
    uint8_t letter = 0; // 'A'..'Z', 0: first free letter
    bool fill = false;
    bool mountAfterCreation = false;
    bool mountAtStartup = false;
    bool addToFavourites = false;
    std::string fileSystem; // "FAT", "FAT32", "NTFS (Recommended)" or "EXT4"
    std::string volumeLabel;

    ContainerParams() = default;
    ~ContainerParams() {
        wipeString(password);
        wipeString(confirmation);
        explicit_bzero(key.data(), key.size());
    }
    ContainerParams(const ContainerParams&) = delete;
    ContainerParams& operator=(const ContainerParams&) = delete;
};

} // namespace PelkContainers
