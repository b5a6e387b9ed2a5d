// Driver and device objects, the volume parameter block, object attributes and the one object
// namespace of devices and symbolic links. Names compare case-insensitively; `\??\` and
// `\DosDevices\` (and `\GLOBAL??\`) are one directory.
#pragma once

#include "kernel/Strings.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

struct IRP;
using PIRP = IRP*;
struct DEVICE_OBJECT;
struct DRIVER_OBJECT;

constexpr ULONG OBJ_INHERIT = 0x00000002;
constexpr ULONG OBJ_PERMANENT = 0x00000010;
constexpr ULONG OBJ_EXCLUSIVE = 0x00000020;
constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
constexpr ULONG OBJ_OPENIF = 0x00000080;
constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    UNICODE_STRING* ObjectName;
    ULONG Attributes;
    void* SecurityDescriptor;
    void* SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

inline void InitializeObjectAttributes(OBJECT_ATTRIBUTES* attributes, UNICODE_STRING* name,
                                       ULONG flags, HANDLE root, void* securityDescriptor) {
    attributes->Length = sizeof(OBJECT_ATTRIBUTES);
    attributes->RootDirectory = root;
    attributes->ObjectName = name;
    attributes->Attributes = flags;
    attributes->SecurityDescriptor = securityDescriptor;
    attributes->SecurityQualityOfService = nullptr;
}

// Major functions.
constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CREATE_NAMED_PIPE = 0x01;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_READ = 0x03;
constexpr UCHAR IRP_MJ_WRITE = 0x04;
constexpr UCHAR IRP_MJ_QUERY_INFORMATION = 0x05;
constexpr UCHAR IRP_MJ_SET_INFORMATION = 0x06;
constexpr UCHAR IRP_MJ_FLUSH_BUFFERS = 0x09;
constexpr UCHAR IRP_MJ_QUERY_VOLUME_INFORMATION = 0x0A;
constexpr UCHAR IRP_MJ_FILE_SYSTEM_CONTROL = 0x0D;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
constexpr UCHAR IRP_MJ_SHUTDOWN = 0x10;
constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr UCHAR IRP_MJ_PNP = 0x1B;
constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

using DRIVER_DISPATCH = NTSTATUS(DEVICE_OBJECT* deviceObject, IRP* irp);
using PDRIVER_DISPATCH = DRIVER_DISPATCH*;
using DRIVER_UNLOAD = void(DRIVER_OBJECT* driverObject);
using PDRIVER_UNLOAD = DRIVER_UNLOAD*;
using DRIVER_INITIALIZE = NTSTATUS(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath);
using PDRIVER_INITIALIZE = DRIVER_INITIALIZE*;

struct DRIVER_OBJECT {
    CSHORT Type;
    CSHORT Size;
    DEVICE_OBJECT* DeviceObject; // the driver's devices, newest first, linked by NextDevice
    ULONG Flags;
    UNICODE_STRING DriverName; // \Driver\<service name>
    UNICODE_STRING* HardwareDatabase;
    PDRIVER_INITIALIZE DriverInit;
    PDRIVER_UNLOAD DriverUnload;
    // Entries the driver leaves alone complete with STATUS_INVALID_DEVICE_REQUEST without
    // reaching it.
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};
using PDRIVER_OBJECT = DRIVER_OBJECT*;

// Volume parameter block.
constexpr uint16_t VPB_MOUNTED = 0x0001;
constexpr uint16_t VPB_LOCKED = 0x0002;

struct VPB {
    CSHORT Type;
    CSHORT Size;
    std::atomic<uint16_t> Flags; // set by the mount side, read by the driver
    USHORT VolumeLabelLength;
    DEVICE_OBJECT* DeviceObject; // the file system's volume device while mounted
    DEVICE_OBJECT* RealDevice;   // the device this block belongs to
    ULONG SerialNumber;
    ULONG ReferenceCount;
    WCHAR VolumeLabel[32];
};
using PVPB = VPB*;

// Device flags.
constexpr ULONG DO_VERIFY_VOLUME = 0x00000002;
constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_EXCLUSIVE = 0x00000008;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;

// Device types.
constexpr ULONG FILE_DEVICE_CD_ROM = 0x00000002;
constexpr ULONG FILE_DEVICE_DISK = 0x00000007;
constexpr ULONG FILE_DEVICE_DISK_FILE_SYSTEM = 0x00000008;
constexpr ULONG FILE_DEVICE_UNKNOWN = 0x00000022;
constexpr ULONG FILE_DEVICE_MASS_STORAGE = 0x0000002D;
constexpr ULONG FILE_DEVICE_VIRTUAL_DISK = 0x00000024;

// Device characteristics.
constexpr ULONG FILE_REMOVABLE_MEDIA = 0x00000001;
constexpr ULONG FILE_READ_ONLY_DEVICE = 0x00000002;
constexpr ULONG FILE_DEVICE_SECURE_OPEN = 0x00000100;

namespace Kernel {

// The kernel layer's own record of a device; drivers do not touch it.
struct DeviceBookkeeping {
    std::u16string name; // as created, empty for an unnamed device
    int32_t openHandles = 0;
    bool exclusive = false;
    bool deleted = false; // IoDeleteDevice ran while handles were open
};

} // namespace Kernel

struct DEVICE_OBJECT {
    CSHORT Type;
    USHORT Size;
    LONG ReferenceCount;
    DRIVER_OBJECT* DriverObject;
    DEVICE_OBJECT* NextDevice;
    DEVICE_OBJECT* AttachedDevice;
    IRP* CurrentIrp;
    std::atomic<ULONG> Flags;
    ULONG Characteristics;
    VPB* Vpb;              // disk-type devices (disk, CD-ROM, virtual disk, mass storage) get one
    void* DeviceExtension; // zeroed, 16-byte aligned
    ULONG DeviceType;
    CCHAR StackSize;
    ULONG AlignmentRequirement;
    USHORT SectorSize;
    Kernel::DeviceBookkeeping Bookkeeping;
};
using PDEVICE_OBJECT = DEVICE_OBJECT*;

struct FILE_OBJECT {
    CSHORT Type;
    CSHORT Size;
    DEVICE_OBJECT* DeviceObject;
    VPB* Vpb;
    void* FsContext;
    void* FsContext2;
    BOOLEAN ReadAccess;
    BOOLEAN WriteAccess;
    BOOLEAN SharedRead;
    BOOLEAN SharedWrite;
    ULONG Flags;
    UNICODE_STRING FileName;
};
using PFILE_OBJECT = FILE_OBJECT*;

// Extension zeroed and 16-byte aligned; DO_DEVICE_INITIALIZING set (cleared for devices created
// in DriverEntry when it returns); a name in use gives STATUS_OBJECT_NAME_COLLISION.
NTSTATUS IoCreateDevice(DRIVER_OBJECT* driverObject, ULONG deviceExtensionSize,
                        UNICODE_STRING* deviceName, ULONG deviceType, ULONG characteristics,
                        BOOLEAN exclusive, DEVICE_OBJECT** deviceObject);
// Removes the name and the device from its driver's list at once; the memory goes when the last
// open handle closes.
void IoDeleteDevice(DEVICE_OBJECT* deviceObject);
// The target is kept as text and resolved when the link is used.
NTSTATUS IoCreateSymbolicLink(UNICODE_STRING* symbolicLinkName, UNICODE_STRING* deviceName);
NTSTATUS IoDeleteSymbolicLink(UNICODE_STRING* symbolicLinkName);

namespace Kernel {

// Namespace queries. A name may be `\Device\X`, `\??\X`, `\DosDevices\X`, `\GLOBAL??\X` or
// `\\.\X` (the last three mean `\??\X`); links are followed.
bool deviceExists(std::u16string_view name);
DEVICE_OBJECT* findDevice(std::u16string_view name);
// The target of a link, or nothing.
std::optional<std::u16string> linkTarget(std::u16string_view link);

} // namespace Kernel
