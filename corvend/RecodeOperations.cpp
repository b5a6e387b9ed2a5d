// Re-encryption runs in the driver: it holds both keys between begin and end.
#include "ControlDevice.h"
#include "DriveOperations.h"
#include "LastError.h"

#include "cipher/SecureWipe.h"
#include "drivecontrol/CorvendErrors.h"
#include "win32/LowMemory.h"
#include "win32/Win32.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace Corvend {

using namespace PelkDrive;
using namespace VDisk;

namespace {

std::atomic<bool> g_recoding{false};
// The driver's name for this process's recode keys: only requests that carry it use them.
std::atomic<uint64_t> g_session{0};

// The low buffer that carries requests whose own buffer lies above 4 GiB. One serves the whole
// recode: a fresh mapping per request cost a page fault per page and a wipe per request, more
// than cheap ciphers take for the data. Grown for a longer request; wiped and freed at the end.
class CCarrier final {
public:
    std::mutex& lock() { return m_lock; }
    // Under lock(): a buffer of at least length bytes, null when none can be mapped.
    uint8_t* reserve(uint32_t length) {
        if (m_size < length) {
            drop();
            m_data = Win32::lowAllocate(length);
            m_size = m_data != nullptr ? length : 0;
        }
        return static_cast<uint8_t*>(m_data);
    }
    void clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        drop();
    }

private:
    void drop() {
        if (m_data != nullptr)
            Driver::secureWipe(m_data, m_size);
        Win32::lowFree(m_data);
        m_data = nullptr;
        m_size = 0;
    }

    std::mutex m_lock;
    void* m_data = nullptr;
    size_t m_size = 0;
};

CCarrier g_carrier;

// A buffer the driver can be pointed at as it is: it lies wholly below 4 GiB.
bool lowAsItIs(const void* buffer, uint32_t length) {
    return reinterpret_cast<uintptr_t>(buffer) + length <= (uintptr_t(1) << 32);
}

bool sendRecodeBuffer(uint32_t address, uint32_t length, uint64_t position) {
    Win32::LowBuffer record(sizeof(VDiskRecodeSessionBuffer));
    if (record.data() == nullptr)
        return fail(ErrorOutOfMemory);
    auto* request = record.as<VDiskRecodeSessionBuffer>();
    request->request.buffer = address;
    request->request.length = length;
    request->request.position = position;
    request->session = g_session;
    CControlDevice device;
    if (!device.isOpen())
        return false;
    if (!device.control(IOCTL_VDISK_RECODE_BUFFER, record.data(), RecodeSessionBufferLength))
        return fail(ErrorRecodeFailed);
    setLastError(ErrorNone);
    return true;
}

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
    // A begin replaces this process's earlier keys, as it always did.
    if (g_session != 0)
        endRecode();
    Win32::LowBuffer record(sizeof(VDiskRecodeKeys));
    Win32::LowBuffer session(RecodeSessionLength);
    CLowSecret from(oldPassword);
    CLowSecret to(newPassword);
    if (record.data() == nullptr || session.data() == nullptr || from.buffer.data() == nullptr ||
        to.buffer.data() == nullptr)
        return fail(ErrorOutOfMemory);
    auto* keys = record.as<VDiskRecodeKeys>();
    keys->recodeFrom = oldCipherId;
    keys->recodeTo = newCipherId;
    std::memcpy(keys->fromKey, oldKey, StoredKeyBytes);
    std::memcpy(keys->toKey, newKey, StoredKeyBytes);
    keys->fromPassword = from.buffer.address();
    keys->toPassword = to.buffer.address();
    CControlDevice device;
    DWORD returned = 0;
    const bool begun =
        device.isOpen() &&
        DeviceIoControl(device.handle(), IOCTL_VDISK_BEGIN_RECODE, record.data(), RecodeKeysLength,
                        session.data(), RecodeSessionLength, &returned, nullptr) &&
        returned == RecodeSessionLength;
    Driver::secureWipe(record.data(), record.size());
    if (!device.isOpen())
        return false;
    if (!begun)
        return fail(ErrorRecodeFailed);
    g_session = *session.as<uint64_t>();
    g_recoding = true;
    setLastError(ErrorNone);
    return true;
}

void endRecode() {
    const uint64_t session = g_session.exchange(0);
    g_recoding = false;
    if (session != 0) {
        CControlDevice device;
        Win32::LowBuffer record(RecodeSessionLength);
        if (device.isOpen() && record.data() != nullptr) {
            *record.as<uint64_t>() = session;
            device.control(IOCTL_VDISK_END_RECODE, record.data(), RecodeSessionLength);
        }
    }
    g_carrier.clear();
}

bool recodeBuffer(void* buffer, uint32_t length, uint64_t position) {
    if (!g_recoding)
        return fail(ErrorRecodeNotStarted);
    if (length == 0)
        return fail(ErrorInvalidParameter);
    if (lowAsItIs(buffer, length))
        return sendRecodeBuffer(Win32::lowAddress(buffer), length, position);
    std::lock_guard<std::mutex> hold(g_carrier.lock());
    uint8_t* carrier = g_carrier.reserve(length);
    if (carrier == nullptr)
        return fail(ErrorOutOfMemory);
    std::memcpy(carrier, buffer, length);
    if (!sendRecodeBuffer(Win32::lowAddress(carrier), length, position))
        return false;
    std::memcpy(buffer, carrier, length);
    return true;
}

} // namespace Corvend
