// Header backup and restore: the container's first 512 bytes copied into a header file sealed
// with the header-file password, and back. No widgets: the wizard and quorlin share it.
#pragma once

#include <string>

namespace PelkContainers {

constexpr char HeaderFileFilter[] = "Container header (*.hdr)|*.hdr||";
constexpr char DefaultHeaderFileName[] = "backup.hdr";

enum class tHeaderFileResult {
    Done,
    InvalidContainerPath,
    InvalidHeaderPath,
    ContainerInUse,
    ChangePending, // an algorithm change of the container did not finish
    CannotOpenContainer,
    CannotCreateHeader,
    CannotReadHeader,
    NotAHeaderFile,   // not exactly 512 bytes: nothing is written
    WrongPassword,    // slot 0 of the saved header does not open with the password
    NotThisContainer, // slot 0 opens but describes a data area this file does not have
    NoFileSystem,     // the data area does not decrypt with the header's key to a file system
    CannotWriteContainer,
};

const char* headerFileMessage(tHeaderFileResult result);

// The start of a data area (at least FileSystemProbeBytes of it, decrypted) begins a file
// system we know.
constexpr size_t FileSystemProbeBytes = 2048;
bool knownFileSystemAtStart(const uint8_t* data, size_t length);
// Restore refusals that --force (or a second question) may overrule.
inline bool overridable(tHeaderFileResult result) {
    return result == tHeaderFileResult::WrongPassword ||
           result == tHeaderFileResult::NotThisContainer ||
           result == tHeaderFileResult::NoFileSystem;
}

// The wizard's page checks: the container page, then the header page.
tHeaderFileResult checkContainerPath(const std::string& container, bool restore);
tHeaderFileResult checkHeaderPath(const std::string& headerPath, bool restore);

// Writes the header file (replacing an older one only once the new one is complete).
tHeaderFileResult backupHeader(const std::string& container, const std::string& headerPath);

// Writes the saved header over the container's first 512 bytes. Unless force, only a header
// whose slot 0 opens with password, fits this container, and whose key opens the start of the
// data area as a file system we know (FAT, FAT32, NTFS, ext4): a header of another container
// of the same size and password would otherwise be written and mount as noise.
tHeaderFileResult restoreHeader(const std::string& headerPath, const std::string& container,
                                const std::string& password, bool force);

constexpr const char* RestoreWarning =
    "It is strongly recommended to make a reserve copy of container before continue.\n"
    "Replacement of container's security header may cause data loss.\n"
    "Do you want to continue?";

} // namespace PelkContainers
