// Re-encryption runs in the driver: it holds both keys between begin and end.
#include "ControlDevice.h"
#include "DriveOperations.h"
#include "LastError.h"

#include "cipher/SecureWipe.h"
#include "drivecontrol/CorvendErrors.h"
#include "win32/LowMemory.h"

#include <atomic>
#include <cstring>

namespace Corvend {

using namespace PelkDrive;
using namespace VDisk;

namespace {

std::atomic<bool> g_recoding{false};

// Low memory holding a copy of text, wiped before it is freed.
struct CLowSecret final {
    explicit CLowSecret(const char* text)
        : length(text ? std::strlen(text) : 0), buffer(length + 1) {
        if (buffer.data() != nullptr && length > 0)
            std::memcpy(buffer.data(), text, length);
    }
    ~CLowSecret() {
        if (buffer.data() != nullptr)
            Driver::secureWipe(buffer.data(), buffer.size());
    }
    size_t length;
    Win32::LowBuffer buffer;
};

} // namespace

bool beginRecode(uint32_t oldCipherId, uint32_t newCipherId, const char* oldPassword,
                 const char* newPassword, const uint8_t* oldKey, const uint8_t* newKey) {
    Win32::LowBuffer record(sizeof(VDiskRecodeKeys));
    CLowSecret from(oldPassword);
    CLowSecret to(newPassword);
    if (record.data() == nullptr || from.buffer.data() == nullptr || to.buffer.data() == nullptr)
        return fail(ErrorOutOfMemory);
    auto* keys = record.as<VDiskRecodeKeys>();
    keys->recodeFrom = oldCipherId;
    keys->recodeTo = newCipherId;
    std::memcpy(keys->fromKey, oldKey, StoredKeyBytes);
    std::memcpy(keys->toKey, newKey, StoredKeyBytes);
    keys->fromPassword = from.buffer.address();
    keys->toPassword = to.buffer.address();
    CControlDevice device;
    const bool begun = device.isOpen() &&
                       device.control(IOCTL_VDISK_BEGIN_RECODE, record.data(), RecodeKeysLength);
    Driver::secureWipe(record.data(), record.size());
    if (!device.isOpen())
        return false;
    if (!begun)
        return fail(ErrorRecodeFailed);
    g_recoding = true;
    setLastError(ErrorNone);
    return true;
}

void endRecode() {
    CControlDevice device;
    Win32::LowBuffer record(8);
    if (device.isOpen() && record.data() != nullptr)
        device.control(IOCTL_VDISK_END_RECODE, record.data(), 8);
    g_recoding = false;
}

bool recodeBuffer(void* buffer, uint32_t length, uint64_t position) {
    if (!g_recoding)
        return fail(ErrorRecodeNotStarted);
    if (length == 0)
        return fail(ErrorInvalidParameter);
    Win32::LowBuffer data(length);
    Win32::LowBuffer record(sizeof(VDiskRecodeBuffer));
    if (data.data() == nullptr || record.data() == nullptr)
        return fail(ErrorOutOfMemory);
    std::memcpy(data.data(), buffer, length);
    auto* request = record.as<VDiskRecodeBuffer>();
    request->buffer = data.address();
    request->length = length;
    request->position = position;
    CControlDevice device;
    if (!device.isOpen())
        return false;
    const bool done = device.control(IOCTL_VDISK_RECODE_BUFFER, record.data(), RecodeBufferLength);
    if (done)
        std::memcpy(buffer, data.data(), length);
    Driver::secureWipe(data.data(), data.size());
    if (!done)
        return fail(ErrorRecodeFailed);
    setLastError(ErrorNone);
    return true;
}

} // namespace Corvend
