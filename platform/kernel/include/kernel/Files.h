// Zw file calls over POSIX files.
//
// Names: `\DosDevices\` or `\??\` followed by an absolute POSIX path names that file;
// followed by a drive letter path `X:\a\b` it names QUORLIN_DRIVES_DIR/X/a/b (default
// /media/quorlin; backslashes become slashes; `.` and `..` components are refused).
// FILE_NO_INTERMEDIATE_BUFFERING opens with O_DIRECT, so offsets, lengths and buffers must be
// aligned to the file system's block size. Share modes are enforced among all handles of this
// kernel layer (one process: the host), keyed by device and inode, with the NT rules; other
// processes are not restrained.
#pragma once

#include "kernel/Objects.h"

#include <string>

// Dispositions.
constexpr ULONG FILE_SUPERSEDE = 0x00000000;
constexpr ULONG FILE_OPEN = 0x00000001;
constexpr ULONG FILE_CREATE = 0x00000002;
constexpr ULONG FILE_OPEN_IF = 0x00000003;
constexpr ULONG FILE_OVERWRITE = 0x00000004;
constexpr ULONG FILE_OVERWRITE_IF = 0x00000005;

// What a create did (IO_STATUS_BLOCK.Information).
constexpr ULONG FILE_SUPERSEDED = 0x00000000;
constexpr ULONG FILE_OPENED = 0x00000001;
constexpr ULONG FILE_CREATED = 0x00000002;
constexpr ULONG FILE_OVERWRITTEN = 0x00000003;

// Create options.
constexpr ULONG FILE_DIRECTORY_FILE = 0x00000001;
constexpr ULONG FILE_WRITE_THROUGH = 0x00000002;
constexpr ULONG FILE_SEQUENTIAL_ONLY = 0x00000004;
constexpr ULONG FILE_NO_INTERMEDIATE_BUFFERING = 0x00000008;
constexpr ULONG FILE_SYNCHRONOUS_IO_ALERT = 0x00000010;
constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x00000020;
constexpr ULONG FILE_NON_DIRECTORY_FILE = 0x00000040;
constexpr ULONG FILE_RANDOM_ACCESS = 0x00000800;

// Share access.
constexpr ULONG FILE_SHARE_READ = 0x00000001;
constexpr ULONG FILE_SHARE_WRITE = 0x00000002;
constexpr ULONG FILE_SHARE_DELETE = 0x00000004;

// Attributes.
constexpr ULONG FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr ULONG FILE_ATTRIBUTE_NORMAL = 0x00000080;

// A byte offset meaning "at the file position" (HighPart -1).
constexpr int64_t FILE_USE_FILE_POINTER_POSITION = -2;

using IO_APC_ROUTINE = void(void* apcContext, IO_STATUS_BLOCK* ioStatusBlock, ULONG reserved);
using PIO_APC_ROUTINE = IO_APC_ROUTINE*;

// GENERIC_WRITE (or FILE_WRITE_DATA) opens read-write, otherwise read-only. New files get mode
// 0600: containers are private to their owner. The event, APC and EA arguments are ignored
// (every transfer is synchronous).
NTSTATUS ZwCreateFile(HANDLE* fileHandle, ACCESS_MASK desiredAccess,
                      OBJECT_ATTRIBUTES* objectAttributes, IO_STATUS_BLOCK* ioStatusBlock,
                      LARGE_INTEGER* allocationSize, ULONG fileAttributes, ULONG shareAccess,
                      ULONG createDisposition, ULONG createOptions, void* eaBuffer, ULONG eaLength);
// A null byteOffset uses and advances the handle's file position. A read that transfers fewer
// bytes than asked (end of file) gives STATUS_END_OF_FILE with the count in Information.
NTSTATUS ZwReadFile(HANDLE fileHandle, HANDLE event, PIO_APC_ROUTINE apcRoutine, void* apcContext,
                    IO_STATUS_BLOCK* ioStatusBlock, void* buffer, ULONG length,
                    LARGE_INTEGER* byteOffset, ULONG* key);
// A handle opened without write access gives STATUS_ACCESS_DENIED.
NTSTATUS ZwWriteFile(HANDLE fileHandle, HANDLE event, PIO_APC_ROUTINE apcRoutine, void* apcContext,
                     IO_STATUS_BLOCK* ioStatusBlock, const void* buffer, ULONG length,
                     LARGE_INTEGER* byteOffset, ULONG* key);
NTSTATUS ZwFlushBuffersFile(HANDLE fileHandle, IO_STATUS_BLOCK* ioStatusBlock);
// Closes any handle of the table: files, keys, threads.
NTSTATUS ZwClose(HANDLE handle);

namespace Kernel {

// The POSIX path a file object name stands for, or STATUS_OBJECT_NAME_INVALID /
// STATUS_OBJECT_PATH_NOT_FOUND for names that are not files.
NTSTATUS filePathFromObjectName(std::u16string_view name, std::string& path);
// Directory that drive letters are mounted under: QUORLIN_DRIVES_DIR or /media/quorlin.
std::string drivesDirectory();
// Whether a file handle really does unbuffered I/O (false where the file system refused
// O_DIRECT and the open fell back to buffered I/O, or for a handle that did not ask for it).
bool fileUsesDirectIo(HANDLE fileHandle);
// The device and inode of the file a handle opened (whatever its name is now).
NTSTATUS fileIdentity(HANDLE fileHandle, uint64_t& device, uint64_t& inode);
// Holds a shared flock on the file for as long as the handle is open, so that a program that
// rewrites the file in place (holding it exclusively) and this handle never overlap: refused
// with STATUS_SHARING_VIOLATION while another open file holds it exclusively. Where the file
// system has no locks, nothing is held and the call succeeds.
NTSTATUS holdSharedLock(HANDLE fileHandle);

} // namespace Kernel
