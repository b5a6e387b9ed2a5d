// Spin locks (mutexes here; IRQL values are recorded only), dispatcher objects that
// KeWaitForSingleObject waits on (events, semaphores, threads) and doubly linked lists.
#pragma once

#include "kernel/Status.h"

#include <condition_variable>
#include <mutex>

struct KSPIN_LOCK {
    std::mutex Mutex;
};
using PKSPIN_LOCK = KSPIN_LOCK*;

void KeInitializeSpinLock(KSPIN_LOCK* lock);
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL newIrql);
void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock);
void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock);
KIRQL KeGetCurrentIrql();

// Common head of every object a thread can wait on. The lock and condition are the kernel
// layer's; drivers use the Ke calls.
struct DISPATCHER_HEADER {
    uint8_t Type;
    LONG SignalState;
    std::mutex Lock;
    std::condition_variable Changed;
};

enum EVENT_TYPE : uint32_t { NotificationEvent = 0, SynchronizationEvent = 1 };

struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;

struct KSEMAPHORE {
    DISPATCHER_HEADER Header;
    LONG Limit;
};
using PKSEMAPHORE = KSEMAPHORE*;

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN signaled);
LONG KeSetEvent(KEVENT* event, KPRIORITY increment, BOOLEAN wait); // returns the previous state
void KeClearEvent(KEVENT* event);
LONG KeResetEvent(KEVENT* event);
LONG KeReadStateEvent(KEVENT* event);

void KeInitializeSemaphore(KSEMAPHORE* semaphore, LONG count, LONG limit);
// Returns the previous count. Raising the count above the limit (or a non-positive adjustment)
// is a driver fault: bug check, as the unhandled exception would be on NT.
LONG KeReleaseSemaphore(KSEMAPHORE* semaphore, KPRIORITY increment, LONG adjustment, BOOLEAN wait);
LONG KeReadStateSemaphore(KSEMAPHORE* semaphore);

// object: a KEVENT, KSEMAPHORE or KTHREAD. timeout: null waits for ever; negative is relative,
// positive absolute, in 100 ns units (absolute ones count from 1601-01-01 UTC).
// STATUS_SUCCESS or STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(void* object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode,
                               BOOLEAN alertable, LARGE_INTEGER* timeout);
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                                LARGE_INTEGER* interval);
// 100 ns units since 1601-01-01 UTC.
void KeQuerySystemTime(LARGE_INTEGER* currentTime);

// Doubly linked lists with a head entry.
struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

inline void InitializeListHead(LIST_ENTRY* head) {
    head->Flink = head->Blink = head;
}
inline bool IsListEmpty(const LIST_ENTRY* head) {
    return head->Flink == head;
}

inline void InsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry) {
    LIST_ENTRY* last = head->Blink;
    entry->Flink = head;
    entry->Blink = last;
    last->Flink = entry;
    head->Blink = entry;
}

inline void InsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry) {
    LIST_ENTRY* first = head->Flink;
    entry->Flink = first;
    entry->Blink = head;
    first->Blink = entry;
    head->Flink = entry;
}

// Returns true when the list is empty afterwards.
inline bool RemoveEntryList(LIST_ENTRY* entry) {
    LIST_ENTRY* next = entry->Flink;
    LIST_ENTRY* previous = entry->Blink;
    previous->Flink = next;
    next->Blink = previous;
    return next == previous;
}

// On an empty list both return the head itself, as on NT; test IsListEmpty first.
inline LIST_ENTRY* RemoveHeadList(LIST_ENTRY* head) {
    LIST_ENTRY* entry = head->Flink;
    RemoveEntryList(entry);
    return entry;
}

inline LIST_ENTRY* RemoveTailList(LIST_ENTRY* head) {
    LIST_ENTRY* entry = head->Blink;
    RemoveEntryList(entry);
    return entry;
}

// Under `lock`. Insert returns the entry that was first/last before, or null if the list was
// empty; remove returns null on an empty list.
LIST_ENTRY* ExInterlockedInsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry, KSPIN_LOCK* lock);
LIST_ENTRY* ExInterlockedInsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry, KSPIN_LOCK* lock);
LIST_ENTRY* ExInterlockedRemoveHeadList(LIST_ENTRY* head, KSPIN_LOCK* lock);
