#include "HelperThread.h"

#include "Locks.h"

namespace Driver {

HelperThread::HelperThread() {
    KeInitializeEvent(&m_start, SynchronizationEvent, FALSE);
    KeInitializeEvent(&m_idle, SynchronizationEvent, FALSE);
    KeInitializeSpinLock(&m_lock);
}

NTSTATUS HelperThread::start() {
    return PsCreateSystemThread(&m_thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                &HelperThread::threadMain, this);
}

void HelperThread::stop() {
    if (m_thread == nullptr)
        return;
    {
        SpinLockGuard guard(m_lock);
        m_quit = true;
    }
    KeSetEvent(&m_start, 0, FALSE);
    ZwWaitForSingleObject(m_thread, FALSE, nullptr);
    ZwClose(m_thread);
    m_thread = nullptr;
}

void HelperThread::share(CipherJob& job) {
    {
        SpinLockGuard guard(m_lock);
        m_offered = &job;
    }
    KeSetEvent(&m_start, 0, FALSE);
}

void HelperThread::withdraw(CipherJob& job) {
    job.close();
    for (;;) {
        {
            SpinLockGuard guard(m_lock);
            // Not taken up yet: the thread never sees it.
            m_offered = nullptr;
            if (!m_busy)
                return;
        }
        // A signal left from an earlier job only costs one more look.
        KeWaitForSingleObject(&m_idle, Executive, KernelMode, FALSE, nullptr);
    }
}

void HelperThread::threadMain(void* context) {
    static_cast<HelperThread*>(context)->run();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void HelperThread::run() {
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    for (;;) {
        KeWaitForSingleObject(&m_start, Executive, KernelMode, FALSE, nullptr);
        CipherJob* job;
        {
            SpinLockGuard guard(m_lock);
            if (m_quit)
                return;
            job = m_offered;
            m_offered = nullptr;
            m_busy = job != nullptr;
        }
        if (job == nullptr)
            continue;
        while (job->takeNext()) {
        }
        {
            SpinLockGuard guard(m_lock);
            m_busy = false;
        }
        KeSetEvent(&m_idle, 0, FALSE);
    }
}

} // namespace Driver
