/*
 * Runs the checks made before a container is created and returns the first problem found, or
 * nothing when all pass. checkLocation looks at the size, the path, access to the folder, the file
 * system's largest file and the free space. checkSecurity looks at the password, its confirmation,
 * its strength and its length once the keyfile is applied, the slots of a subcontainer and the
 * keyfile path. Each failure carries the text to show, a message box icon and an optional detail
 * line. Disk facts come from tDiskQueries callbacks; an unset callback either falls back to a
 * local check or leaves that fact unknown.
 */
#include "CreationChecks.h"

#include "ContainerCreation.h"
#include "HeaderOperations.h"
#include "KeyfilePassword.h"
#include "PasswordRules.h"
#include "SecureText.h"

#include "PelkUtilities/MessageBox.h"
#include "shared/CipherIds.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace PelkCreation {

namespace {

// Sizes in the parameters are in megabytes of 2^20 bytes; byte counts are divided by this before
// they are compared.
constexpr uint64_t Megabyte = 1048576;
constexpr unsigned Exclamation = PelkUtilities::MbIconExclamation;

// Exclamation is the default icon; only the empty password passes a different one.
tCheckFailure fail(const char* text, unsigned icon = Exclamation, std::string detail = {}) {
    return {text, icon, std::move(detail)};
}

// A bare file name such as "box.qvc" has an empty parent, so "." is used and the current folder is
// checked.
std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// stat follows symbolic links, so a link to a regular file counts as one. The size is written only
// on success.
bool isRegularFile(const std::string& path, uint64_t* size = nullptr) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (size != nullptr)
        *size = static_cast<uint64_t>(info.st_size);
    return true;
}

} // namespace

// Returns 0 or an errno value. The folder must exist, be a directory and allow both writing and
// entering (W_OK | X_OK) for the process.
int folderAccessError(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Leading spaces are skipped, one sign is taken, then digits are read until the first non-digit.
// So "12MB" gives 12, "" or "abc" gives 0, and "-5" gives -5, which checkLocation refuses. A value
// above INT32_MAX also gives 0.
int32_t parseSizeText(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > std::numeric_limits<int32_t>::max())
            return 0; // no size anyone means: refused as invalid
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// Largest single file in megabytes for the two FAT names; any other name, an empty one included,
// gives 0, meaning no limit is checked.
uint32_t fileSizeLimitMb(const std::string& fileSystemName) {
    if (fileSystemName == "FAT")
        return 2048;
    if (fileSystemName == "FAT32")
        return 4096;
    return 0;
}

// The checks run in a fixed order and the first failure wins, so a bad size is reported before
// anything about the path.
tCheckResult checkLocation(const ContainerParams& params, const tDiskQueries& disk) {
    // A negative size would pass on to the creation as an absurd data area.
    if (params.size <= 0)
        return fail("Container size is invalid");
    // A RAM container has no file, so no path, folder or space check applies.
    if (params.kind == PelkContainers::KindRam)
        return std::nullopt;
    const bool sub = params.kind == PelkContainers::KindSubcontainer;
    if (!sub && params.path.empty())
        return fail("Container path is invalid");
    uint64_t existingBytes = 0;
    const bool exists = isRegularFile(params.path, &existingBytes);
    // A subcontainer goes into an existing container file, which must exist, be writable and not
    // be mounted.
    if (sub) {
        if (params.path.empty() || !exists)
            return fail("Subcontainer path is invalid\r\nPlease enter path of existing container");
        if (::access(params.path.c_str(), W_OK) != 0 ||
            (disk.isMounted && disk.isMounted(params.path)))
            return fail("Source container that you have selected\r\nfor creating subcontainer is "
                        "used.\r\nPlease unmount it and try again");
    }
    const std::string folder = folderOf(params.path);
    if (!sub) {
        // Said here, by name, rather than as a size problem now or a bare failure after Finish.
        const int error = disk.folderAccess ? disk.folderAccess(folder) : folderAccessError(folder);
        if (error == ENOENT)
            return fail("The folder for the container does not exist:", Exclamation, folder);
        if (error == ENOTDIR)
            return fail("The path for the container does not name a folder:", Exclamation, folder);
        if (error != 0)
            return fail("The container cannot be created in this folder:", Exclamation,
                        folder + "\r\n" + std::strerror(error));
    }
    // When no file system name is known, the limit is 0 and the size check is skipped. Example:
    // FAT32 with size 5000 gives 5000 > 4096 and fails.
    const std::string fileSystem = disk.fileSystemName ? disk.fileSystemName(folder) : "";
    const uint32_t limit = fileSizeLimitMb(fileSystem);
    if (limit != 0 && static_cast<uint64_t>(params.size) > limit)
        return fail("Too big file size for destination disk file system");
    const std::optional<uint64_t> free = disk.freeBytes ? disk.freeBytes(folder) : std::nullopt;
    // When there is no free-space query, or it gives no answer, free space counts as 0 MB. A
    // positive size then fails unless an existing file is being replaced.
    uint64_t freeMb = free.value_or(0) / Megabyte;
    if (!sub && exists)
        freeMb += existingBytes / Megabyte; // it will be replaced
    if (freeMb < static_cast<uint64_t>(params.size))
        return fail("Container size is too large\r\nPlease set another size or change "
                    "container's location");
    return std::nullopt;
}

tCheckResult checkSecurity(const ContainerParams& params, const tSecurityPolicy& policy) {
    if (params.password != params.confirmation)
        return fail("Password and confirmation are not equal");
    const bool encrypted = params.cipherId != static_cast<int32_t>(CipherIds::None);
    const auto strength =
        PelkContainers::checkPasswordStrength(params.password, policy.allowWeakPasswords, encrypted);
    // Only an empty password gets the error icon; every other rejected strength gets the
    // exclamation icon.
    if (strength == PelkContainers::tPasswordStrength::Empty)
        return fail(PelkContainers::passwordStrengthMessage(strength), PelkUtilities::MbIconError);
    if (strength != PelkContainers::tPasswordStrength::Acceptable)
        return fail(PelkContainers::passwordStrengthMessage(strength));
    // The length limit applies to the password after the keyfile is mixed in, not to the typed
    // text.
    PelkContainers::tSecretText effective(
        PelkContainers::deriveKeyfilePassword(params.password, params.keyfile));
    // The driver reads no longer password: such a container would never mount.
    if (effective.str().size() > PelkContainers::MaxPasswordBytes)
        return fail("Password is too long");
    if (params.kind == PelkContainers::KindSubcontainer) {
        PelkContainers::tHeaderImage image;
        // Opening any slot with the new password would make the two subcontainers
        // indistinguishable at mount time.
        if (PelkContainers::openAnySlot(effective.c_str(), image, params.path))
            return fail("Password you entered is already used in this container");
        // A free slot 0 means the file holds no container at all: refused like a full one.
        if (PelkContainers::findFreeSlot(image) <= 0)
            return fail("Too many subcontainers in this container\r\nor invalid container file");
    }
    // The keyfile path is checked only for encrypted containers; with no cipher it is ignored.
    if (encrypted && !PelkWizard::keyfilePathAcceptable(params.keyfile))
        return fail("Invalid secret keyfile path");
    return std::nullopt;
}

} // namespace PelkCreation
