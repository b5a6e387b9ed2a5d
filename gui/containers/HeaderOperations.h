// Reading, sealing and writing a container's key slots, creating its storage, and mounting a
// slot's volume. Each operation opens the file, does its work and closes it again.
#pragma once

#include "HeaderImage.h"

#include "drivecontrol/CorvendErrors.h"

#include <cstdint>
#include <string>

namespace PelkContainers {

// Seals slots in place of an empty password.
constexpr char DefaultSealingPassword[] = "qmwpz417";
// Masks the stored key in place of an empty password (the driver uses the same default).
constexpr char DefaultMaskPassword[] = "PelkNova";

// What a header operation came to: true when done; otherwise the drive-control error code that
// says why not (ErrorWrongPassword, ErrorContainerUnreadable, or the drive control's own code),
// or ErrorNone when the caller's progress asked to stop.
class tHeaderResult final {
public:
    static tHeaderResult done() { return tHeaderResult(true, PelkDrive::ErrorNone); }
    static tHeaderResult failed(uint32_t error) { return tHeaderResult(false, error); }

    explicit operator bool() const { return m_done; }
    uint32_t error() const { return m_error; }

private:
    tHeaderResult(bool done, uint32_t error) : m_done(done), m_error(error) {}
    bool m_done;
    uint32_t m_error;
};

// Progress of createStorage: step(1..100) returns false to stop.
class tStorageProgress {
public:
    virtual bool step(int percent) = 0;

protected:
    ~tStorageProgress() = default;
};

tHeaderResult readHeader(const std::string& path, tHeaderImage& image);
tHeaderResult writeHeader(const std::string& path, const tHeaderImage& image);

// Reads the header and opens slot slotIndex; on failure the slot's bytes are as before.
tHeaderResult openSlot(const char* password, tHeaderImage& image, const std::string& path);
// Seals the image's slot slotIndex into the file's header; the rest of the header stays.
tHeaderResult storeSlot(const tHeaderImage& image, const std::string& path, const char* password);
// Reads the header once and tries slots 0..4 on it; the first that opens wins. After a total
// failure slotIndex is 0 and the image holds the file's header in stored form (when it could be
// read).
tHeaderResult openAnySlot(const char* password, tHeaderImage& image, const std::string& path);
// On a stored-form image: the lowest free slot, or -1.
int findFreeSlot(const tHeaderImage& image);

// Creates the file (slot 0) or appends a data area to an existing container (slot > 0; a file
// whose slot 0 is free is no container and is refused), then stores the slot. progress may be
// null. password null: the area only; the caller stores the slot itself (storeSlot) and
// removes the file if that fails.
tHeaderResult createStorage(tHeaderImage& image, const std::string& path, const char* password,
                            tStorageProgress* progress);

// Opens slot slotIndex and mounts its volume; letter 0: the slot's own letter.
tHeaderResult mountSlot(const char* password, tHeaderImage& image, const std::string& path,
                        bool readOnly, char letter);
// Reads the header once and mounts the first of slots 0..4 that opens and mounts; slotIndex is 0
// after a total failure, whose error is the most telling one met (a slot that opened but would
// not mount says more than the slots the password did not fit).
tHeaderResult mountAnySlot(const char* password, tHeaderImage& image, const std::string& path,
                           bool readOnly, char letter);

} // namespace PelkContainers
