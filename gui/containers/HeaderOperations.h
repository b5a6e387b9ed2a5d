// Reading, sealing and writing a container's key slots, creating its storage, and mounting a
// slot's volume. Each operation opens the file, does its work and closes it again.
#pragma once

#include "HeaderImage.h"

#include <cstdint>
#include <string>

namespace PelkContainers {

// Seals slots in place of an empty password.
constexpr char DefaultSealingPassword[] = "qmwpz417";
// Masks the stored key in place of an empty password (the driver uses the same default).
constexpr char DefaultMaskPassword[] = "PelkNova";

// Progress of createStorage: step(1..100) returns false to stop.
class tStorageProgress {
public:
    virtual bool step(int percent) = 0;

protected:
    ~tStorageProgress() = default;
};

bool readHeader(const std::string& path, tHeaderImage& image);
bool writeHeader(const std::string& path, const tHeaderImage& image);

// Reads the header and opens slot slotIndex; on failure the slot's bytes are as before.
bool openSlot(const char* password, tHeaderImage& image, const std::string& path);
// Seals the image's slot slotIndex into the file's header; the rest of the header stays.
bool storeSlot(const tHeaderImage& image, const std::string& path, const char* password);
// Tries slots 0..4; the first that opens wins; slotIndex is 0 after a total failure.
bool openAnySlot(const char* password, tHeaderImage& image, const std::string& path);
// On a stored-form image: the lowest free slot, or -1.
int findFreeSlot(const tHeaderImage& image);

// Creates the file (slot 0) or appends a data area to an existing container (slot > 0; a file
// whose slot 0 is free is no container and is refused), then stores the slot. progress may be
// null.
bool createStorage(tHeaderImage& image, const std::string& path, const char* password,
                   tStorageProgress* progress);

// Opens slot slotIndex and mounts its volume; letter 0: the slot's own letter.
bool mountSlot(const char* password, tHeaderImage& image, const std::string& path, bool readOnly,
               char letter);
// mountSlot for slots 0..4 in turn; slotIndex is 0 after a total failure.
bool mountAnySlot(const char* password, tHeaderImage& image, const std::string& path, bool readOnly,
                  char letter);

// Why the last header operation on this thread failed, as a drive-control error code
// (ErrorWrongPassword, ErrorContainerUnreadable, or the drive control's own code).
uint32_t lastHeaderError();

} // namespace PelkContainers
