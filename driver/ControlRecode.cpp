// The recode requests: turning stored data from one cipher and key into another.
#include "CallerMemory.h"
#include "ControlDevice.h"
#include "Pool.h"

#include "cipher/SecureWipe.h"
#include "shared/CipherIds.h"

#include <cerrno>
#include <csignal>
#include <sys/random.h>

namespace Driver {

using namespace VDisk;

namespace {

// The caller's buffer is transformed a chunk at a time; a multiple of every cipher's unit,
// so chunks give the same bytes as one pass over the whole buffer.
constexpr uint32_t RecodeChunk = 256 * 1024;

// Buffers from this length on are transformed on both processors, in slices of this length;
// shorter ones cost less than waking the helper thread.
constexpr uint32_t SharedRecodeBytes = 1024 * 1024;

uint32_t unitOf(BlockCipher& cipher) {
    return cipher.blockSize() ? cipher.blockSize() : 1;
}

// A keyed cipher for the id into out (left null for ids that name none).
NTSTATUS recodeCipher(IRP* irp, uint32_t id, uint32_t passwordAddress, const uint8_t* storedKey,
                      CipherPtr& out) {
    if (!CipherIds::isEncrypting(id))
        return STATUS_SUCCESS;
    CipherPtr cipher = createCipher(id);
    if (!cipher)
        return STATUS_INSUFFICIENT_RESOURCES;
    KeyBytes<PasswordCapacity> password;
    auto* text = reinterpret_cast<char*>(password.data());
    NTSTATUS status = readCallerText(irp, passwordAddress, text, password.size());
    if (!NT_SUCCESS(status))
        return status;
    if (!keyFromPassword(*cipher, text, storedKey))
        return STATUS_INSUFFICIENT_RESOURCES;
    out = std::move(cipher);
    return STATUS_SUCCESS;
}

uint64_t freshSessionId() {
    uint64_t id = 0;
    while (id == 0) {
        if (::getrandom(&id, sizeof id, 0) != ssize_t(sizeof id))
            id = 0;
    }
    return id;
}

bool processEnded(int32_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

void ControlDevice::dropSession(size_t index) {
    m_recodeSessions[index] = RecodeSession{};
}

void ControlDevice::clearRecode() {
    for (size_t index = 0; index < RecodeSessionCount; ++index)
        dropSession(index);
}

// A program that died in a change leaves its keys behind: they go once its process is gone.
void ControlDevice::dropSessionsOfEndedProcesses() {
    for (size_t index = 0; index < RecodeSessionCount; ++index) {
        if (m_recodeSessions[index].id != 0 && processEnded(m_recodeSessions[index].pid))
            dropSession(index);
    }
}

// Only the process that began a session uses it: another one, even of the same account,
// neither recodes with its keys nor ends it.
ControlDevice::RecodeSession* ControlDevice::sessionOf(const IRP* irp, uint64_t id) {
    if (id == 0)
        return nullptr;
    for (RecodeSession& session : m_recodeSessions) {
        if (session.id == id)
            return session.uid == irp->Caller.uid && session.pid == irp->Caller.pid ? &session
                                                                                    : nullptr;
    }
    return nullptr;
}

// A side that cannot be set up fails the request and keeps no session: a recode that silently
// lost one side would destroy the data it is run over.
NTSTATUS ControlDevice::beginRecode(IRP* irp, IO_STACK_LOCATION* stack) {
    // Without the thread, long buffers are transformed by the serving thread alone.
    if (!m_recodeHelperRunning)
        m_recodeHelperRunning = NT_SUCCESS(m_recodeHelper.start());
    if (stack->Parameters.DeviceIoControl.InputBufferLength < RecodeKeysLength ||
        stack->Parameters.DeviceIoControl.OutputBufferLength < RecodeSessionLength)
        return STATUS_INVALID_PARAMETER;
    dropSessionsOfEndedProcesses();
    size_t free = RecodeSessionCount;
    size_t held = 0;
    for (size_t index = 0; index < RecodeSessionCount; ++index) {
        if (m_recodeSessions[index].id == 0)
            free = free == RecodeSessionCount ? index : free;
        else if (m_recodeSessions[index].uid == irp->Caller.uid)
            ++held;
    }
    if (free == RecodeSessionCount || held >= RecodeSessionsPerAccount)
        return STATUS_INSUFFICIENT_RESOURCES;

    RecodeSession session;
    session.id = freshSessionId();
    session.uid = irp->Caller.uid;
    session.pid = irp->Caller.pid;
    VDiskRecodeKeys record;
    NTSTATUS status =
        readCaller(irp, callerAddress(stack->Parameters.DeviceIoControl.Type3InputBuffer), &record,
                   sizeof(record));
    if (NT_SUCCESS(status))
        status =
            recodeCipher(irp, record.recodeFrom, record.fromPassword, record.fromKey, session.from);
    if (NT_SUCCESS(status))
        status = recodeCipher(irp, record.recodeTo, record.toPassword, record.toKey, session.to);
    secureWipeObject(record);
    if (NT_SUCCESS(status))
        status = writeCaller(irp, callerAddress(irp->UserBuffer), &session.id, sizeof session.id);
    if (!NT_SUCCESS(status))
        return status;
    m_recodeSessions[free] = std::move(session);
    irp->IoStatus.Information = RecodeSessionLength;
    return STATUS_SUCCESS;
}

NTSTATUS ControlDevice::endRecode(IRP* irp, IO_STACK_LOCATION* stack) {
    if (stack->Parameters.DeviceIoControl.InputBufferLength < RecodeSessionLength)
        return STATUS_INVALID_PARAMETER;
    uint64_t id = 0;
    NTSTATUS status = readCaller(
        irp, callerAddress(stack->Parameters.DeviceIoControl.Type3InputBuffer), &id, sizeof id);
    if (!NT_SUCCESS(status))
        return status;
    RecodeSession* session = sessionOf(irp, id);
    if (session == nullptr)
        return STATUS_INVALID_HANDLE;
    *session = RecodeSession{};
    return STATUS_SUCCESS;
}

NTSTATUS ControlDevice::recodeBuffer(IRP* irp, IO_STACK_LOCATION* stack) {
    if (stack->Parameters.DeviceIoControl.InputBufferLength < RecodeBufferLength)
        return STATUS_INVALID_PARAMETER;
    // A request without its own session fails: handing its buffer back unchanged would
    // have the caller write old data as new.
    if (stack->Parameters.DeviceIoControl.InputBufferLength < RecodeSessionBufferLength)
        return STATUS_INVALID_HANDLE;
    VDiskRecodeSessionBuffer sessionRecord;
    NTSTATUS status =
        readCaller(irp, callerAddress(stack->Parameters.DeviceIoControl.Type3InputBuffer),
                   &sessionRecord, sizeof(sessionRecord));
    if (!NT_SUCCESS(status))
        return status;
    RecodeSession* session = sessionOf(irp, sessionRecord.session);
    if (session == nullptr)
        return STATUS_INVALID_HANDLE;
    const VDiskRecodeBuffer& record = sessionRecord.request;
    BlockCipher* recodeFrom = session->from.get();
    BlockCipher* recodeTo = session->to.get();
    if (record.length == 0)
        return STATUS_SUCCESS;
    if (record.buffer == 0)
        return STATUS_ACCESS_VIOLATION;

    // A length a cipher rejects stops the transform at that cipher, for the whole buffer.
    bool fromFits = !recodeFrom || record.length % unitOf(*recodeFrom) == 0;
    bool toFits = !recodeTo || record.length % unitOf(*recodeTo) == 0;

    // Long buffers are transformed a slice at a time by this thread and the helper together;
    // both sides of a slice run while it is still in the cache.
    const bool shared = fromFits && toFits && m_recodeHelperRunning &&
                        record.length >= SharedRecodeBytes && (recodeFrom || recodeTo);

    const uint32_t sliceBytes = shared ? SharedRecodeBytes : RecodeChunk;
    uint32_t chunkBytes = record.length < sliceBytes ? record.length : sliceBytes;
    auto* chunk = static_cast<uint8_t*>(poolAllocate(chunkBytes));
    if (chunk == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;

    bool ciphersOk = true;
    for (uint32_t done = 0; done < record.length && NT_SUCCESS(status);) {
        uint32_t n = record.length - done < chunkBytes ? record.length - done : chunkBytes;
        uint64_t address = uint64_t(record.buffer) + done;
        uint64_t position = record.position + done;
        status = readCaller(irp, address, chunk, n);
        if (!NT_SUCCESS(status))
            break;
        if (shared) {
            if (recodeFrom)
                ciphersOk = recodeShared(CipherJob::Kind::Open, *recodeFrom, chunk, position, n) &&
                            ciphersOk;
            if (recodeTo)
                ciphersOk =
                    recodeShared(CipherJob::Kind::Seal, *recodeTo, chunk, position, n) && ciphersOk;
        } else if (recodeFrom) {
            positionMask(chunk, position, n);
            if (fromFits)
                ciphersOk = decryptRange(*recodeFrom, chunk, chunk, n) && ciphersOk;
        }
        if (!shared && fromFits && toFits && recodeTo) {
            ciphersOk = encryptRange(*recodeTo, chunk, chunk, n) && ciphersOk;
            positionMask(chunk, position, n);
        }
        status = writeCaller(irp, address, chunk, n);
        done += n;
    }
    secureWipe(chunk, chunkBytes);
    poolFree(chunk);
    if (!NT_SUCCESS(status))
        return status;
    return fromFits && toFits && ciphersOk ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

// One side of a recode over data in place, in pieces that this thread and the helper take in
// turn: the same bytes as one pass, since pieces are whole pages at their own positions.
bool ControlDevice::recodeShared(CipherJob::Kind kind, BlockCipher& cipher, uint8_t* data,
                                 uint64_t position, uint32_t length) {
    m_recodeJob.reset(kind, cipher, data, data, position, length);
    m_recodeHelper.share(m_recodeJob);
    while (m_recodeJob.takeNext()) {
    }
    m_recodeHelper.withdraw(m_recodeJob);
    return !m_recodeJob.failed();
}

} // namespace Driver
