/*
 * Translates an NTSTATUS into a Windows error code through a fixed table. The first matching entry
 * wins, so several statuses can share one error. A status not in the table becomes Success when
 * NT_SUCCESS holds and GenFailure otherwise.
 */
#include "StatusErrors.h"

#include "host/ErrorCodes.h"
#include "kernel/Status.h"

namespace Host {

uint32_t errorFromStatus(int32_t status) {
    struct Pair {
        NTSTATUS status;
        uint32_t error;
    };
    static const Pair table[] = {
        {STATUS_SUCCESS, WinError::Success},
        {STATUS_OBJECT_NAME_NOT_FOUND, WinError::FileNotFound},
        {STATUS_NO_SUCH_FILE, WinError::FileNotFound},
        {STATUS_NO_SUCH_DEVICE, WinError::FileNotFound},
        {STATUS_OBJECT_PATH_NOT_FOUND, WinError::PathNotFound},
        {STATUS_OBJECT_NAME_INVALID, WinError::InvalidName},
        {STATUS_ACCESS_DENIED, WinError::AccessDenied},
        {STATUS_INVALID_HANDLE, WinError::InvalidHandle},
        {STATUS_SHARING_VIOLATION, WinError::SharingViolation},
        {STATUS_INVALID_PARAMETER, WinError::InvalidParameter},
        {STATUS_INVALID_DEVICE_REQUEST, WinError::InvalidFunction},
        {STATUS_NOT_IMPLEMENTED, WinError::InvalidFunction},
        {STATUS_NOT_SUPPORTED, WinError::NotSupported},
        {STATUS_BUFFER_TOO_SMALL, WinError::InsufficientBuffer},
        {STATUS_BUFFER_OVERFLOW, WinError::MoreData},
        {STATUS_NO_MEDIA_IN_DEVICE, WinError::NotReady},
        {STATUS_MEDIA_WRITE_PROTECTED, WinError::WriteProtect},
        {STATUS_INSUFFICIENT_RESOURCES, WinError::NoSystemResources},
        {STATUS_NO_MEMORY, WinError::NotEnoughMemory},
        {STATUS_CANCELLED, WinError::OperationAborted},
        {STATUS_ACCESS_VIOLATION, WinError::NoAccess},
        {STATUS_END_OF_FILE, WinError::HandleEof},
        {STATUS_DEVICE_BUSY, WinError::Busy},
        {STATUS_OBJECT_NAME_COLLISION, WinError::AlreadyExists},
        {STATUS_TIMEOUT, WinError::Timeout},
    };
    for (const Pair& p : table) {
        if (p.status == status) {
            return p.error;
        }
    }
    // Any unlisted status that still passes NT_SUCCESS maps to Success; every other unlisted
    // status maps to GenFailure.
    return NT_SUCCESS(status) ? WinError::Success : WinError::GenFailure;
}

} // namespace Host
