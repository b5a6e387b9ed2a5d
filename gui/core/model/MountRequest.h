// Mounting a container the way the mount dialog asks for it, without widgets: the check of the
// file before the dialog, the letter list, the proposed share name, and the mount itself with
// its second attempt at the first free letter and the optional network share.
#pragma once

#include "SecureText.h"
#include "drivecontrol/IPelkDriveControl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QuorlinCore {

constexpr char ContainerExtension[] = ".qvc";

enum class ContainerAccess {
    Missing, // the file's attributes cannot be read, or it is no regular file
    Free,    // nothing else writes to it: it may be mounted for writing
    InUse,   // another program has it open for writing, or we may not write it
};

// Whether the container can be opened for reading and writing while others may only read it.
ContainerAccess probeContainer(const std::string& path);

// "QX_" and the file name without its last extension, in upper case.
std::string proposedShareName(const std::string& path);

// The letters A..Z whose bit is clear in the logical-drive mask.
std::vector<char> freeLetters(uint32_t logicalDrives);

// The letter list's entries after "Default" and "First free letter": "X:" per free letter.
std::vector<std::string> letterEntries(const std::vector<char>& free);

// What the dialog's OK hands over. The password is wiped when the request ends.
struct tMountRequest {
    tMountRequest() = default;
    ~tMountRequest() { PelkContainers::wipeString(password); }
    tMountRequest(const tMountRequest&) = delete;
    tMountRequest& operator=(const tMountRequest&) = delete;

    std::string path;
    std::string password;
    std::string keyfilePath; // empty: none
    bool readOnly = false;
    // 0 "Default" (the slot's own letter), 1 "First free letter", 2.. the free letters.
    int letterSelection = 0;
    std::vector<char> freeLetters; // as listed when the dialog opened
    bool share = false;
    bool shareReadOnly = false;
    std::string shareName;
    std::string shareDescription;
};

struct tMountOutcome {
    bool mounted = false;
    uint32_t error = 0; // the second attempt's error when both failed
    char letter = 0;
    bool shareFailed = false;
};

// The letter the first attempt asks for (0: the slot's own one).
char requestedLetter(const tMountRequest& request);

// Mounts with the key slots 0..4, then once more at the first free letter; shares the new disk
// when asked (a failed share leaves it mounted).
tMountOutcome mountRequest(const tMountRequest& request, PelkDrive::IPelkDriveControl& control);

// Whether the idle timer's tick unmounts: auto unmount on and no input for the whole period.
bool idleUnmountDue(bool autoUnmount, int32_t periodMinutes, uint64_t millisecondsSinceInput);

// The container a newly attached drive offers: regular files directly in root whose extension
// is the container extension (any case); of several, the last by name. Empty: none. Nothing is
// opened, links are not followed.
std::string containerOnDrive(const std::string& root);

} // namespace QuorlinCore
