// The helper service's channel: object names, request records and the result record, as the
// drive-control library and QuorlinSrv exchange them. Little-endian; texts are NUL-terminated
// within their fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PelkService {

// Each channel is a section plus four objects named after it.
constexpr const char* RequestChannelName = "QuorlinSvcRequest";
constexpr const char* CallbackChannelName = "QuorlinSvcCallback";
constexpr const char* GlobalPrefix = "Global\\";
constexpr const char* ClientSentSuffix = "_client_sent_event";
constexpr const char* ServerAcceptSuffix = "_serv_accept_event";
constexpr const char* LockMutexSuffix = "_lock_mutex";
constexpr const char* ServerMutexSuffix = "_server_global_mutex";

constexpr uint32_t ChannelSize = 1000;   // bytes of each section
constexpr uint32_t RequestSize = 1000;   // a request is the whole request section
constexpr uint32_t AcceptWaitMs = 5000;  // how long the service waits for a client to accept
constexpr uint32_t RequestPollMs = 1000; // how often the service's loop looks at its run flag

enum RequestType : int32_t {
    QueryUnmountDisk = 0,
    QueryMountDisk = 1,
    QueryFormatDisk = 2,
    QueryQuickFormatDisk = 3, // a tQueryFormatDisk: file-system structures only, no zero pass
};

// Final result codes.
enum ResultError : int32_t {
    ErrorNone = 0,
    ErrorOpenControlDevice = 1, // mount
    ErrorOpenVolume = 2,        // unmount
    ErrorLockVolume = 3,        // unmount
    ErrorGiveLetter = 4,        // mount
    ErrorRemoveLetter = 5,      // unmount
    ErrorNotOwner = 20,         // the disk is not the sender's (or no leave to unmount it)
    ErrorRecordChanged = 21,    // the section did not hold what the sender signalled
    ErrorUnknownRequest = 14,
    ErrorFormat = 16,
};

constexpr int32_t FinalProgress = -1; // the progress of a request's final result

constexpr size_t PathField = 255;
constexpr size_t FileSystemField = 255;

struct tQueryUnmountDisk {
    int32_t type; // 0
    char volumePath[PathField];
    uint8_t driveLetter;
    uint8_t unused[2];
    uint8_t noLock; // nonzero: dismount without locking first
};

struct tQueryMountDisk {
    int32_t type;               // 1
    char targetPath[PathField]; // kernel path of the volume's device
    char deviceName[PathField]; // base name of the driver's control device
    uint8_t driveLetter;
    uint8_t announce; // nonzero: announce the volume to the mount manager first
};

struct tQueryFormatDisk {
    int32_t type; // 2, or 3 for a quick format
    uint8_t driveLetter;
    char fileSystem[FileSystemField];
    char label[RequestSize - 260]; // up to the end of the record
};

struct tQueryResult {
    int32_t error;    // 0 in every progress report
    int32_t progress; // 0..100 in a progress report, -1 in the final result
};

static_assert(offsetof(tQueryUnmountDisk, type) == 0);
static_assert(offsetof(tQueryUnmountDisk, volumePath) == 4);
static_assert(offsetof(tQueryUnmountDisk, driveLetter) == 259);
static_assert(offsetof(tQueryUnmountDisk, noLock) == 262);
static_assert(sizeof(tQueryUnmountDisk) == 264);

static_assert(offsetof(tQueryMountDisk, type) == 0);
static_assert(offsetof(tQueryMountDisk, targetPath) == 4);
static_assert(offsetof(tQueryMountDisk, deviceName) == 259);
static_assert(offsetof(tQueryMountDisk, driveLetter) == 514);
static_assert(offsetof(tQueryMountDisk, announce) == 515);
static_assert(sizeof(tQueryMountDisk) == 516);

static_assert(offsetof(tQueryFormatDisk, type) == 0);
static_assert(offsetof(tQueryFormatDisk, driveLetter) == 4);
static_assert(offsetof(tQueryFormatDisk, fileSystem) == 5);
static_assert(offsetof(tQueryFormatDisk, label) == 260);
static_assert(sizeof(tQueryFormatDisk) == RequestSize);

static_assert(offsetof(tQueryResult, error) == 0);
static_assert(offsetof(tQueryResult, progress) == 4);
static_assert(sizeof(tQueryResult) == 8);

static_assert(sizeof(tQueryUnmountDisk) <= RequestSize && sizeof(tQueryMountDisk) <= RequestSize);
static_assert(RequestSize <= ChannelSize);

} // namespace PelkService
