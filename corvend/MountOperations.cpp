// Mounting: reserve a volume for the letter, mount the container on it, then ask the service
// to give the letter. A failed step undoes the earlier ones: nothing stays half-mounted.
#include "ControlDevice.h"
#include "DeviceNames.h"
#include "DriveOperations.h"
#include "LastError.h"
#include "MountedDrives.h"
#include "ServiceChannel.h"

#include "cipher/SecureWipe.h"
#include "drivecontrol/CorvendErrors.h"
#include "shared/DriveLetter.h"
#include "shared/ServiceRecords.h"
#include "win32/LowMemory.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace Corvend {

using namespace PelkDrive;
using namespace VDisk;

namespace {

// Copies text into low memory; the buffer is wiped before it is freed.
class CLowText final {
public:
    // A null text still gets a one-byte buffer, so a request can carry an address for it; valid()
    // reports whether the low allocation worked.
    explicit CLowText(const char* text)
        : m_length(text ? std::strlen(text) : 0), m_buffer(m_length + 1) {
        if (m_buffer.data() != nullptr && m_length > 0)
            std::memcpy(m_buffer.data(), text, m_length);
    }
    ~CLowText() {
        if (m_buffer.data() != nullptr)
            Driver::secureWipe(m_buffer.data(), m_buffer.size());
    }
    bool valid() const { return m_buffer.data() != nullptr; }
    // This is the 32-bit address that the request records carry for the driver.
    uint32_t address() const { return m_buffer.address(); }

private:
    size_t m_length;
    Win32::LowBuffer m_buffer;
};

// The driver opens a writable container sharing only reading, so a second mount of a file
// another volume holds fails there; say so rather than "mount failed".
bool mountedOnAnotherVolume(CControlDevice& device, const char* path) {
    // Checks every letter the driver answers for; only file-backed volumes whose remembered path
    // names the same file, by file identity rather than spelling, count.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        VDiskQuery answer{};
        if (!device.query(letter, answer) || answer.storeKind != StoreKindFile)
            continue;
        // A remembered path counts only while its volume number and size match the driver's
        // answer, so a stale record is ignored.
        const std::string other = mountedPath(letter, answer.volumeNumber, answer.dataSize);
        std::error_code error;
        // The error_code overload does not throw; a missing or unreadable path gives false.
        if (!other.empty() && std::filesystem::equivalent(other, path, error))
            return true;
    }
    return false;
}

// Picks the most specific reason a file mount failed, in this order: the file is missing, the file
// is unreadable, the file is held by another volume, or else the general failure.
uint32_t containerError(CControlDevice& device, const char* path) {
    if (::access(path, F_OK) != 0)
        return ErrorContainerNotFound;
    if (::access(path, R_OK) != 0)
        return ErrorAccessDenied;
    if (mountedOnAnotherVolume(device, path))
        return ErrorContainerInUse;
    return ErrorMountFailed;
}

// On success, number is the driver's volume for the letter and announce says whether its link is
// still pending; giveLetter passes that on to the service.
bool reserveVolume(CControlDevice& device, char letter, uint32_t& number, bool& announce) {
    Win32::LowBuffer record(sizeof(VDiskReserve));
    if (record.data() == nullptr)
        return fail(ErrorOutOfMemory);
    record.as<VDiskReserve>()->driveLetter = static_cast<uint8_t>(letter);
    if (!device.control(IOCTL_VDISK_RESERVE, record.data(), sizeof(VDiskReserve), true))
        return fail(ErrorNoFreeVolume);
    number = record.as<VDiskReserve>()->volumeNumber;
    announce = record.as<VDiskReserve>()->linkPending != 0;
    return true;
}

bool mountVolume(CControlDevice& device, uint32_t number, uint64_t dataSize, uint32_t cipherId,
                 const char* password, const uint8_t* storedKey, uint32_t location,
                 uint64_t dataOffset, bool readOnly, const char* path) {
    Win32::LowBuffer record(sizeof(VDiskMount));
    // A memory-backed mount still gets a path buffer, but the record carries address 0 for it.
    CLowText lowPath(location == StoreKindFile ? path : "");
    CLowText lowPassword(password);
    if (record.data() == nullptr || !lowPath.valid() || !lowPassword.valid())
        return fail(ErrorOutOfMemory);
    auto* mount = record.as<VDiskMount>();
    mount->volumeNumber = number;
    mount->storeKind = location;
    mount->dataSize = dataSize;
    mount->path = location == StoreKindFile ? lowPath.address() : 0;
    mount->cipherId = cipherId;
    mount->password = lowPassword.address();
    std::memcpy(mount->storedKey, storedKey, StoredKeyBytes);
    mount->dataOffset = dataOffset;
    mount->readOnly = readOnly ? 1 : 0;
    const bool mounted = device.control(IOCTL_VDISK_MOUNT, record.data(), sizeof(VDiskMount));
    // The record held the stored key and the password's address, so it is wiped before any error
    // path runs.
    Driver::secureWipe(record.data(), record.size());
    if (!mounted)
        return fail(location == StoreKindFile ? containerError(device, path) : ErrorMountFailed);
    return true;
}

// Opens a device of its own, because the caller's device was closed before the service request.
void releaseVolume(uint32_t number) {
    CControlDevice device;
    device.unmountVolume(number);
}

// The query starts zeroed and strncpy copies at most size-1 bytes, so both names stay terminated
// and over-long names are cut short.
bool giveLetter(char letter, uint32_t number, bool announce) {
    PelkService::tQueryMountDisk query{};
    query.type = PelkService::QueryMountDisk;
    const tDeviceNames names = readDeviceNames();
    const std::string target = names.volumeDevicePath(number);
    std::strncpy(query.targetPath, target.c_str(), sizeof(query.targetPath) - 1);
    std::strncpy(query.deviceName, names.controlName.c_str(), sizeof(query.deviceName) - 1);
    query.driveLetter = static_cast<uint8_t>(letter);
    query.announce = announce ? 1 : 0;
    const int32_t error = serviceRequest(&query, sizeof(query));
    if (error == NoAnswer)
        return fail(ErrorServiceNotRunning);
    if (error != PelkService::ErrorNone)
        return fail(ErrorMountFailed);
    return true;
}

} // namespace

bool mountContainer(char letter, uint64_t dataSize, uint32_t cipherId, const char* password,
                    const uint8_t* storedKey, uint32_t location, uint64_t dataOffset, bool readOnly,
                    const char* path) {
    // A letter of 0 asks for the first free letter; any other value must be a drive letter.
    if (storedKey == nullptr || dataSize == 0 ||
        (location != StoreKindFile && location != StoreKindMemory) ||
        (location == StoreKindFile && (path == nullptr || *path == '\0')) ||
        (letter != 0 && DriveLetter::upper(letter) == 0))
        return fail(ErrorInvalidParameter);
    if (!serviceRunning())
        return fail(ErrorServiceNotRunning);
    const char target = letter == 0 ? firstFreeLetter() : DriveLetter::upper(letter);
    if (target == 0)
        return fail(ErrorNoFreeLetter);
    // Only a letter the caller named is checked, since firstFreeLetter already picks a letter
    // without a link.
    if (letter != 0 && letterInUse(target))
        return fail(ErrorLetterInUse);

    uint32_t number = 0;
    bool announce = false;
    {
        CControlDevice device;
        if (!device.isOpen())
            return false;
        if (!reserveVolume(device, target, number, announce))
            return false;
        if (!mountVolume(device, number, dataSize, cipherId, password, storedKey, location,
                         dataOffset, readOnly, path)) {
            // The code is saved before unmountVolume so that the caller sees the reason the mount
            // itself failed.
            const uint32_t error = lastError();
            device.unmountVolume(number); // gives the reservation back
            return fail(error);
        }
    } // closed: the service opens the exclusive device to give the letter
    // The saved code is kept across releaseVolume, which reopens the device.
    if (!giveLetter(target, number, announce)) {
        const uint32_t error = lastError();
        releaseVolume(number);
        return fail(error);
    }
    // The mount is recorded only after every step has worked; memory mounts store an empty path,
    // so mountedPath yields an empty string for them.
    rememberMount(target, location == StoreKindFile ? path : "", number, dataSize);
    setLastError(ErrorNone);
    return true;
}

char lastMountedLetter() {
    return lastLetter();
}

// A failed open whose code is ErrorSystemCall still counts as a running driver; any other failure
// leaves the open's code in place and returns false.
bool driverIsRunning() {
    CControlDevice device;
    if (device.isOpen() || lastError() == ErrorSystemCall) {
        setLastError(ErrorNone);
        return true;
    }
    return false;
}

} // namespace Corvend
