// The failure codes that getLastError returns. getErrorDescription gives each one's text.
#pragma once

#include <cstdint>

namespace PelkDrive {

enum CorvendError : uint32_t {
    ErrorNone = 0,
    ErrorNotAvailable = 1, // the operation is not part of this build yet
    ErrorInvalidParameter = 2,
    ErrorBadBufferLength = 3,
    ErrorOutOfMemory = 4,
    ErrorRandomSource = 5,
    ErrorDriverNotRunning = 6,
    ErrorServiceNotRunning = 7,
    ErrorNoFreeVolume = 8,
    ErrorNoFreeLetter = 9,
    ErrorLetterInUse = 10,
    ErrorContainerNotFound = 11,
    ErrorContainerInUse = 12,
    ErrorAccessDenied = 13,
    ErrorUnknownCipher = 14,
    ErrorMountFailed = 15,
    ErrorDiskNotMounted = 16,
    ErrorDiskInUse = 17,
    ErrorUnmountFailed = 18,
    ErrorFormatFailed = 19,
    ErrorFileSystemUnsupported = 20,
    ErrorRecodeNotStarted = 21,
    ErrorRecodeFailed = 22,
    ErrorShareUnavailable = 23,
    ErrorShareFailed = 24,
    ErrorSystemCall = 25,
    ErrorWrongPassword = 26, // no key slot opens with the password (container headers)
    ErrorContainerUnreadable = 27,
    ErrorRecodePending = 28,      // an algorithm change of the container did not finish
    ErrorNotDiskOwner = 29,       // another account mounted the disk
    ErrorContainerTruncated = 30, // the file ends before its data area does
    ErrorCount
};

} // namespace PelkDrive
