// Volumes, drive letters and the system formatter. A letter "X:" is a DOS device link plus a
// mount point: the host mounts the file system found on the volume at QUORLIN_DRIVES_DIR/X.
#pragma once

#include "kernel/ControlCodes.h"
#include "win32/Types.h"

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using BOOLEAN = uint8_t;
using PVOID = void*;

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    uint64_t QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// GetVolumeInformation flags.
constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x1;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x2;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x4;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x00080000;

constexpr DWORD DDD_RAW_TARGET_PATH = 0x1;
constexpr DWORD DDD_REMOVE_DEFINITION = 0x2;
constexpr DWORD DDD_EXACT_MATCH_ON_REMOVE = 0x4;
constexpr DWORD DDD_NO_BROADCAST_SYSTEM = 0x8;

// The mount manager device "\\.\MountPointManager" takes
// IOCTL_MOUNTMGR_VOLUME_ARRIVAL_NOTIFICATION (kernel/ControlCodes.h).

BOOL DefineDosDeviceA(DWORD flags, LPCSTR deviceName, LPCSTR targetPath);
BOOL SetVolumeMountPointA(LPCSTR mountPoint, LPCSTR volumeName);
BOOL SetVolumeMountPointW(LPCWSTR mountPoint, LPCWSTR volumeName);
BOOL DeleteVolumeMountPointA(LPCSTR mountPoint);
BOOL GetVolumeNameForVolumeMountPointA(LPCSTR mountPoint, LPSTR volumeName, DWORD size);
DWORD GetLogicalDrives();
UINT GetDriveTypeA(LPCSTR root);
UINT GetDriveTypeW(LPCWSTR root);
BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName, DWORD fileSystemNameSize);
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize);
BOOL SetVolumeLabelA(LPCSTR root, LPCSTR label);
BOOL SetVolumeLabelW(LPCWSTR root, LPCWSTR label);
// Not in the Windows API: the account a mounted volume belongs to (who mounted its container),
// by "X:" or by the volume's device path. Told only to that account and root; another account
// gets FALSE with ERROR_ACCESS_DENIED, a name without a mounted volume ERROR_FILE_NOT_FOUND.
BOOL GetVolumeOwner(LPCSTR volume, DWORD* ownerUid);
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);
BOOL GetDiskFreeSpaceExA(LPCSTR root, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);

// The layer's library table: system libraries looked up by name ("fmifs.dll").
struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using FARPROC = void (*)();
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// "FormatEx" and "EnableVolumeCompression" of "fmifs.dll".
enum CALLBACKCOMMAND : DWORD {
    FMIFS_PROGRESS = 0,
    FMIFS_DONE_WITH_STRUCTURE = 1,
    FMIFS_DONE = 11,
    FMIFS_STRUCTURE_PROGRESS = 15,
};
constexpr DWORD FMIFS_HARDDISK = 12;
constexpr DWORD FMIFS_REMOVABLE = 8;
// actionInfo: a DWORD percentage for FMIFS_PROGRESS, a BOOLEAN success byte for FMIFS_DONE.
using PFMIFSCALLBACK = BOOLEAN (*)(CALLBACKCOMMAND command, DWORD subAction, PVOID actionInfo);
// format: L"FAT", L"FAT32", L"NTFS" or L"EXT4".
using PFORMATEX = void (*)(LPWSTR driveRoot, DWORD mediaFlag, LPWSTR format, LPWSTR label,
                           BOOL quickFormat, DWORD clusterSize, PFMIFSCALLBACK callback);
using PENABLEVOLUMECOMPRESSION = BOOLEAN (*)(LPWSTR driveRoot, BOOLEAN enable);
