#include "HelperThread.h"

#include "Locks.h"

namespace Driver {

namespace {

// How long withdraw looks at a busy thread before it sleeps, in 100 ns units.
constexpr int64_t BusyWaitLimit = 500;

int64_t elapsedSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    return now.QuadPart - start.QuadPart;
}

} // namespace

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
    {
        SpinLockGuard guard(m_lock);
        // Not taken up yet: the thread never sees it.
        m_offered = nullptr;
        if (!m_busy.load())
            return;
    }
    // The thread is finishing its last piece, which takes about as long as one of ours:
    // looking again for a short while beats sleeping and being woken.
    LARGE_INTEGER start;
    KeQuerySystemTime(&start);
    do {
        if (!m_busy.load())
            return;
    } while (elapsedSince(start) < BusyWaitLimit);
    // The thread sets m_idle after it clears m_busy, so no wake-up is lost; a signal left
    // from an earlier job only costs one more look.
    while (m_busy.load())
        KeWaitForSingleObject(&m_idle, Executive, KernelMode, FALSE, nullptr);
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
