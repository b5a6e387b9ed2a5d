/*
 * Maps each error code to a message for the user through a table in which each entry's position
 * equals its code, so describeError needs only a bounds check and an index. A compile-time check
 * walks the table and stops the build unless every entry sits at the index of its own code and has
 * text, which keeps the table and the code list in step. Codes beyond the table get a general
 * message instead.
 */
#include "ErrorTable.h"

#include "drivecontrol/CorvendErrors.h"

#include <array>
#include <cstddef>

namespace Corvend {

using namespace PelkDrive;

namespace {

// One table row; its position in Table must equal code.
struct ErrorText {
    // Compared against the row's index by tableInCodeOrder.
    uint32_t code;
    // Never null in Table, as the compile-time check requires.
    const char* text;
};

// Each text says what went wrong and what the user can do about it.
constexpr std::array<ErrorText, ErrorCount> Table = {{
    {ErrorNone, "The operation completed successfully."},
    {ErrorNotAvailable,
     "This operation is not available in this build of Quorlin yet. Update Quorlin to a "
     "version that supports it."},
    {ErrorInvalidParameter,
     "The request contained an invalid value (drive letter, size, name or cipher). Check the "
     "values you entered and try again."},
    {ErrorBadBufferLength,
     "The data to encrypt or decrypt is not a whole number of 8-byte blocks. Check that the "
     "encrypted text or file was copied completely."},
    {ErrorOutOfMemory, "There is not enough memory. Close other programs and try again."},
    {ErrorRandomSource,
     "The system's random number source could not be read. Check that the system has "
     "finished starting, then try again."},
    {ErrorDriverNotRunning,
     "The Quorlin disk driver is not running. Start the Quorlin system (make run or the "
     "kernelhost service) and try again."},
    {ErrorServiceNotRunning,
     "The Quorlin helper service is not running. Start the Quorlin system and try again."},
    {ErrorNoFreeVolume,
     "All eight Quorlin disks are in use. Unmount a disk you no longer need and try again."},
    {ErrorNoFreeLetter,
     "There is no free drive letter. Unmount a disk or choose a letter that is free."},
    {ErrorLetterInUse,
     "The chosen drive letter is already in use. Choose another letter or the first free "
     "letter."},
    {ErrorContainerNotFound,
     "The container file was not found. Check the path, or remove the entry from your lists "
     "if the file was moved or deleted."},
    {ErrorContainerInUse,
     "The container file is in use by another program or is already mounted. Close that "
     "program or unmount the disk, then try again."},
    {ErrorAccessDenied,
     "Access to the container file or the disk was denied. Check the file's permissions and "
     "that you are a member of the quorlin group."},
    {ErrorUnknownCipher,
     "The container uses an encryption algorithm this version does not know. Use the "
     "version of Quorlin that created the container."},
    {ErrorMountFailed,
     "The disk could not be mounted. Check that the container file is complete and not "
     "damaged, then try again."},
    {ErrorDiskNotMounted,
     "No Quorlin disk is mounted at that drive letter. Refresh the list of mounted disks and "
     "choose one of them."},
    {ErrorDiskInUse,
     "The disk is in use: files or folders on it are open. Close them, or unmount with the "
     "force option (unsaved data in those programs will be lost)."},
    {ErrorUnmountFailed,
     "The disk could not be unmounted. Close programs that use it and try again."},
    {ErrorFormatFailed,
     "The disk could not be formatted. Check that the formatting tools for the chosen file "
     "system are installed, or choose another file system."},
    {ErrorFileSystemUnsupported,
     "The chosen file system is not supported. Choose FAT, FAT32, NTFS or EXT4."},
    {ErrorRecodeNotStarted, "Re-encryption was not started. Start the algorithm change again."},
    {ErrorRecodeFailed,
     "The data could not be re-encrypted: the password or key does not fit the container. "
     "Check the password and try again."},
    {ErrorShareUnavailable,
     "Samba is not installed, so the disk cannot be shared. Install the samba package and "
     "try again."},
    {ErrorShareFailed,
     "Samba refused to create the share. Check that user shares are enabled, that you are in "
     "the sambashare group and that the share name is not used yet."},
    {ErrorSystemCall,
     "The system refused an operation Quorlin needed. Try again; if it keeps failing, "
     "restart the Quorlin system."},
    {ErrorWrongPassword,
     "The password is incorrect, or the keyfile does not belong to this container. Check the "
     "password (and Caps Lock) and the keyfile, then try again."},
    {ErrorContainerUnreadable,
     "The container file could not be read or written, or is too short to be a container. "
     "Check the path and the file's permissions."},
    {ErrorRecodePending,
     "An algorithm change of this container did not finish, so no password opens it correctly "
     "yet. Finish the change with 'quorlin set-cipher FILE' (or undo it with 'quorlin "
     "set-cipher FILE --rollback'), then mount it."},
    {ErrorNotDiskOwner,
     "The disk was mounted by another user. Only that user or root can unmount, format or "
     "change it."},
    {ErrorContainerTruncated,
     "The container file is shorter than its header says: it was cut off, for example by an "
     "interrupted copy or a full disk. Copy it again from where it came from, or restore it "
     "from a backup."},
}};

// The array has exactly ErrorCount elements, so a missing entry leaves a trailing element
// value-initialized to code 0 and null text, which this loop rejects. A missing entry in the
// middle, or two swapped entries, puts a code at the wrong index, which it also rejects.
constexpr bool tableInCodeOrder() {
    // Compares each index with the code stored there and checks that the text is present.
    for (size_t i = 0; i < Table.size(); ++i) {
        if (Table[i].code != i || Table[i].text == nullptr)
            return false;
    }
    return true;
}
// Evaluated at compile time, so a table that is out of step with the codes never builds.
static_assert(tableInCodeOrder(), "one entry per code, in code order");

// Returned for any code that has no row in the table.
constexpr const char* UnknownError =
    "An unexpected error occurred. Try again; if it keeps failing, restart the Quorlin system.";

} // namespace

const char* describeError(uint32_t code) {
    // Codes at or above the table's size, ErrorCount, get the general message; every lower code
    // has text, as the check above guarantees.
    return code < Table.size() ? Table[code].text : UnknownError;
}

} // namespace Corvend
