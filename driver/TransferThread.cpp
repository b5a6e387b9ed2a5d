/*
 * Runs store transfers one at a time on a system thread. begin fills the job fields and sets
 * m_start; the thread performs the read or write, stores m_result and sets m_done; finish waits on
 * m_done and returns that result. Both events are auto-reset synchronization events, so each begin
 * must be matched by one finish before the next begin. stop raises m_quit and sets m_start, so the
 * thread returns instead of transferring.
 */
#include "TransferThread.h"

namespace Driver {

TransferThread::TransferThread() {
    KeInitializeEvent(&m_start, SynchronizationEvent, FALSE);
    KeInitializeEvent(&m_done, SynchronizationEvent, FALSE);
}

NTSTATUS TransferThread::start() {
    return PsCreateSystemThread(&m_thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                &TransferThread::threadMain, this);
}

void TransferThread::stop() {
    if (m_thread == nullptr)
        return;
    m_quit = true;
    KeSetEvent(&m_start, 0, FALSE);
    // Waiting on the thread handle means run has returned before the handle is closed and the
    // object can be destroyed.
    ZwWaitForSingleObject(m_thread, FALSE, nullptr);
    ZwClose(m_thread);
    m_thread = nullptr;
}

void TransferThread::begin(BackingStore& store, bool write, uint64_t offset, uint32_t length,
                           uint8_t* buffer) {
    m_store = &store;
    m_write = write;
    m_offset = offset;
    m_length = length;
    m_buffer = buffer;
    KeSetEvent(&m_start, 0, FALSE);
}

bool TransferThread::finish() {
    KeWaitForSingleObject(&m_done, Executive, KernelMode, FALSE, nullptr);
    return m_result;
}

void TransferThread::threadMain(void* context) {
    static_cast<TransferThread*>(context)->run();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void TransferThread::run() {
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    for (;;) {
        KeWaitForSingleObject(&m_start, Executive, KernelMode, FALSE, nullptr);
        if (m_quit)
            return;
        m_result = m_write ? m_store->write(m_offset, m_length, m_buffer)
                           : m_store->read(m_offset, m_length, m_buffer);
        KeSetEvent(&m_done, 0, FALSE);
    }
}

} // namespace Driver
