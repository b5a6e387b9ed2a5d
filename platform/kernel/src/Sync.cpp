/*
 * Emulates kernel dispatcher objects in user space. Each event, semaphore or thread header carries
 * a std::mutex, a condition variable and a signal state. A wait sleeps on the variable until the
 * state is above zero, then consumes it as the object type requires. Headers must pass through
 * initializeHeader, which constructs the mutex and the variable in place, before any wait or
 * signal. Spin locks are plain mutexes, IRQL is only a per-thread number, and NT timeouts in 100
 * ns ticks become steady_clock deadlines.
 */
#include "kernel/Sync.h"
#include "Dispatcher.h"
#include "kernel/Debug.h"

#include <chrono>
#include <limits>
#include <new>
#include <optional>
#include <thread>

namespace Kernel {
namespace {

// Each thread starts at PASSIVE_LEVEL; nothing blocks on this value.
thread_local KIRQL currentIrql = PASSIVE_LEVEL;

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t epochDifference = 116444736000000000;

using Deadline = std::chrono::steady_clock::time_point;

// Null: no deadline. Relative times are negative, absolute ones positive.
std::optional<Deadline> deadlineFrom(const LARGE_INTEGER* timeout) {
    if (timeout == nullptr)
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    int64_t ticks = timeout->QuadPart;
    // An absolute time is turned into a relative one. A time already past is clamped to 0, which
    // makes the deadline now, just as a zero timeout means a poll.
    if (ticks > 0) {
        LARGE_INTEGER system;
        KeQuerySystemTime(&system);
        ticks = system.QuadPart - ticks; // how long from now, as a negative value
        if (ticks > 0)
            ticks = 0;
    }
    // Cap at about a century so the arithmetic cannot overflow.
    const int64_t maximum = int64_t(100) * 365 * 24 * 3600 * 10'000'000;
    // Negating the minimum int64_t would overflow, so it maps to the cap. Example: -10'000'000
    // (one second, relative) gives 10'000'000 ticks, which is 1'000'000 µs.
    const int64_t wait = ticks == std::numeric_limits<int64_t>::min() ? maximum : -ticks;
    return now + std::chrono::microseconds(std::min(wait, maximum) / 10);
}

// Treats the object as starting with a DISPATCHER_HEADER; any Type outside the four listed
// bug-checks.
DISPATCHER_HEADER* headerOf(void* object) {
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    switch (header->Type) {
    case DispatcherNotificationEvent:
    case DispatcherSynchronizationEvent:
    case DispatcherSemaphore:
    case DispatcherThread:
        return header;
    default:
        bugCheck("wait on an object that is not an initialised event, semaphore or thread");
    }
}

} // namespace

void initializeHeader(DISPATCHER_HEADER* header, DispatcherType type, LONG signalState) {
    new (&header->Lock) std::mutex;
    new (&header->Changed) std::condition_variable;
    header->Type = type;
    header->SignalState = signalState;
}

// Overwrites the state rather than adding to it, and notifies after the lock is released.
void signalHeader(DISPATCHER_HEADER* header, LONG signalState) {
    {
        std::lock_guard guard(header->Lock);
        header->SignalState = signalState;
    }
    header->Changed.notify_all();
}

} // namespace Kernel

void KeInitializeSpinLock(KSPIN_LOCK* lock) {
    new (&lock->Mutex) std::mutex;
}

// Saves the caller's IRQL for the matching KeReleaseSpinLock, which restores whatever value it is
// given. The DPC-level forms leave IRQL untouched.
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql) {
    lock->Mutex.lock();
    *oldIrql = Kernel::currentIrql;
    Kernel::currentIrql = DISPATCH_LEVEL;
}

void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL newIrql) {
    Kernel::currentIrql = newIrql;
    lock->Mutex.unlock();
}

void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock) {
    lock->Mutex.lock();
}

void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock) {
    lock->Mutex.unlock();
}

KIRQL KeGetCurrentIrql() {
    return Kernel::currentIrql;
}

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN signaled) {
    Kernel::initializeHeader(&event->Header,
                             type == NotificationEvent ? Kernel::DispatcherNotificationEvent
                                                       : Kernel::DispatcherSynchronizationEvent,
                             signaled ? 1 : 0);
}

// notify_all wakes every waiter. For a synchronization event, the first waiter to retake the lock
// resets the state, and the rest find it 0 and keep waiting.
LONG KeSetEvent(KEVENT* event, KPRIORITY, BOOLEAN) {
    LONG previous;
    {
        std::lock_guard guard(event->Header.Lock);
        previous = event->Header.SignalState;
        event->Header.SignalState = 1;
    }
    event->Header.Changed.notify_all();
    return previous;
}

// No notify is needed, since clearing can never satisfy a wait.
void KeClearEvent(KEVENT* event) {
    std::lock_guard guard(event->Header.Lock);
    event->Header.SignalState = 0;
}

LONG KeResetEvent(KEVENT* event) {
    std::lock_guard guard(event->Header.Lock);
    const LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

LONG KeReadStateEvent(KEVENT* event) {
    std::lock_guard guard(event->Header.Lock);
    return event->Header.SignalState;
}

void KeInitializeSemaphore(KSEMAPHORE* semaphore, LONG count, LONG limit) {
    if (limit <= 0 || count < 0 || count > limit)
        Kernel::bugCheck("semaphore initialised with a count outside 0..limit");
    Kernel::initializeHeader(&semaphore->Header, Kernel::DispatcherSemaphore, count);
    semaphore->Limit = limit;
}

LONG KeReleaseSemaphore(KSEMAPHORE* semaphore, KPRIORITY, LONG adjustment, BOOLEAN) {
    LONG previous;
    {
        std::lock_guard guard(semaphore->Header.Lock);
        previous = semaphore->Header.SignalState;
        // Written as a subtraction so that previous + adjustment cannot overflow. With limit 5 and
        // count 3, an adjustment of 2 reaches 5 and is allowed, but 3 is not.
        if (adjustment <= 0 || previous > semaphore->Limit - adjustment)
            Kernel::bugCheck("semaphore released beyond its limit");
        semaphore->Header.SignalState = previous + adjustment;
    }
    semaphore->Header.Changed.notify_all();
    return previous;
}

LONG KeReadStateSemaphore(KSEMAPHORE* semaphore) {
    std::lock_guard guard(semaphore->Header.Lock);
    return semaphore->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(void* object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               LARGE_INTEGER* timeout) {
    DISPATCHER_HEADER* header = Kernel::headerOf(object);
    const auto deadline = Kernel::deadlineFrom(timeout);
    // The lock is held from the predicate check through the consumption, so two waiters cannot
    // both take one signal.
    std::unique_lock lock(header->Lock);
    // Thread headers and notification events are not consumed, so once signaled, every later wait
    // on them returns at once.
    const auto signaled = [header] { return header->SignalState > 0; };
    if (!deadline)
        header->Changed.wait(lock, signaled);
    else if (!header->Changed.wait_until(lock, *deadline, signaled))
        return STATUS_TIMEOUT;
    // Satisfying the wait consumes what the object type says it consumes.
    if (header->Type == Kernel::DispatcherSynchronizationEvent)
        header->SignalState = 0;
    else if (header->Type == Kernel::DispatcherSemaphore)
        header->SignalState -= 1;
    return STATUS_SUCCESS;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* interval) {
    if (interval == nullptr)
        return STATUS_INVALID_PARAMETER;
    // A non-null interval always yields a deadline; an absolute time already past returns at once.
    std::this_thread::sleep_until(*Kernel::deadlineFrom(interval));
    return STATUS_SUCCESS;
}

void KeQuerySystemTime(LARGE_INTEGER* currentTime) {
    const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Nanoseconds since 1970 are divided down to 100 ns ticks and shifted to the 1601 base.
    currentTime->QuadPart = since1970.count() / 100 + Kernel::epochDifference;
}

LIST_ENTRY* ExInterlockedInsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry, KSPIN_LOCK* lock) {
    std::lock_guard guard(lock->Mutex);
    // Returns the entry that was last before the insert, or nullptr if the list was empty. Only
    // the spin lock's mutex is taken; IRQL is left alone.
    LIST_ENTRY* previous = IsListEmpty(head) ? nullptr : head->Blink;
    InsertTailList(head, entry);
    return previous;
}

LIST_ENTRY* ExInterlockedInsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry, KSPIN_LOCK* lock) {
    std::lock_guard guard(lock->Mutex);
    LIST_ENTRY* previous = IsListEmpty(head) ? nullptr : head->Flink;
    InsertHeadList(head, entry);
    return previous;
}

// nullptr when the list is empty.
LIST_ENTRY* ExInterlockedRemoveHeadList(LIST_ENTRY* head, KSPIN_LOCK* lock) {
    std::lock_guard guard(lock->Mutex);
    if (IsListEmpty(head))
        return nullptr;
    return RemoveHeadList(head);
}
