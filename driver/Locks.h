// Scoped use of the kernel's locks.
#pragma once

#include "kernel/Kernel.h"

namespace Driver {

class SpinLockGuard final {
public:
    explicit SpinLockGuard(KSPIN_LOCK& lock) : m_lock(lock) { KeAcquireSpinLock(&m_lock, &m_irql); }
    ~SpinLockGuard() { KeReleaseSpinLock(&m_lock, m_irql); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    KSPIN_LOCK& m_lock;
    KIRQL m_irql;
};

class CancelLockGuard final {
public:
    CancelLockGuard() { IoAcquireCancelSpinLock(&m_irql); }
    ~CancelLockGuard() { IoReleaseCancelSpinLock(m_irql); }
    CancelLockGuard(const CancelLockGuard&) = delete;
    CancelLockGuard& operator=(const CancelLockGuard&) = delete;

private:
    KIRQL m_irql;
};

// A semaphore of one used as a lock that may be held across blocking file I/O,
// which a spin lock must not be.
class SerialLock final {
public:
    SerialLock() { KeInitializeSemaphore(&m_semaphore, 1, 1); }
    void acquire() { KeWaitForSingleObject(&m_semaphore, Executive, KernelMode, FALSE, nullptr); }
    void release() { KeReleaseSemaphore(&m_semaphore, 0, 1, FALSE); }
    SerialLock(const SerialLock&) = delete;
    SerialLock& operator=(const SerialLock&) = delete;

private:
    KSEMAPHORE m_semaphore;
};

class SerialGuard final {
public:
    explicit SerialGuard(SerialLock& lock) : m_lock(lock) { m_lock.acquire(); }
    ~SerialGuard() { m_lock.release(); }
    SerialGuard(const SerialGuard&) = delete;
    SerialGuard& operator=(const SerialGuard&) = delete;

private:
    SerialLock& m_lock;
};

} // namespace Driver
