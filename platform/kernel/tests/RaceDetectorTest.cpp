// The race detector's canary for `make test-tsan`: two system threads count together, once
// under a spin lock and once without. The unlocked case is a real data race; it stays disabled
// and is run by hand (--gtest_also_run_disabled_tests) to see ThreadSanitizer report it.
#include "kernel/Sync.h"
#include "kernel/Files.h"
#include "kernel/Threads.h"

#include <gtest/gtest.h>

namespace {

constexpr int Rounds = 20000;

struct Counter {
    KSEMAPHORE start;
    KSPIN_LOCK lock;
    bool locked = true;
    long value = 0;
};

void count(void* context) {
    auto* counter = static_cast<Counter*>(context);
    KeWaitForSingleObject(&counter->start, Executive, KernelMode, FALSE, nullptr);
    for (int i = 0; i < Rounds; ++i) {
        KIRQL irql;
        if (counter->locked)
            KeAcquireSpinLock(&counter->lock, &irql);
        counter->value = counter->value + 1;
        if (counter->locked)
            KeReleaseSpinLock(&counter->lock, irql);
    }
}

long countInTwoThreads(bool locked) {
    Counter counter;
    counter.locked = locked;
    KeInitializeSemaphore(&counter.start, 0, 2);
    KeInitializeSpinLock(&counter.lock);
    HANDLE threads[2] = {};
    for (HANDLE& thread : threads)
        EXPECT_EQ(STATUS_SUCCESS, PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr,
                                                       nullptr, nullptr, count, &counter));
    KeReleaseSemaphore(&counter.start, 0, 2, FALSE);
    for (HANDLE thread : threads) {
        EXPECT_EQ(STATUS_SUCCESS, ZwWaitForSingleObject(thread, FALSE, nullptr));
        ZwClose(thread);
    }
    return counter.value;
}

TEST(RaceDetector, CountingUnderTheSpinLockLosesNothing) {
    EXPECT_EQ(2 * Rounds, countInTwoThreads(true));
}

// Deliberately racy: ThreadSanitizer must fail this (the count itself may even come out right).
TEST(RaceDetector, DISABLED_CountingWithoutTheLockIsReported) {
    countInTwoThreads(false);
}

} // namespace
