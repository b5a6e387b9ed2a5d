/*
 * Tests the kernel synchronization primitives and list routines on host threads: semaphore
 * counting, limits and timeouts, synchronization and notification events, spin lock level
 * bookkeeping, and LIST_ENTRY operations, both plain and under a spin lock. The last test combines
 * an interlocked list and a semaphore in a producer and consumer queue and checks that nothing is
 * lost, duplicated or reordered per producer. Timeouts follow the kernel convention: negative
 * values are relative, positive ones absolute, both in 100-nanosecond units.
 */
#include "kernel/Sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// 30 ms gives -300,000: negative means relative, counted in 100 ns steps.
LARGE_INTEGER relativeMs(int64_t ms) {
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10'000;
    return t;
}

TEST(Semaphore, CountsReleasesAndTimesOutWhenEmpty) {
    KSEMAPHORE sem;
    KeInitializeSemaphore(&sem, 0, 2);
    // A zero timeout polls without blocking.
    LARGE_INTEGER zero{};
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &zero));
    // Returns the previous count, 0, and raises the count to 2.
    EXPECT_EQ(0, KeReleaseSemaphore(&sem, 0, 2, FALSE));
    EXPECT_EQ(2, KeReadStateSemaphore(&sem));
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &zero));
    // A null timeout waits without limit; one count is still left here.
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, nullptr));
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &zero));
}

TEST(Semaphore, RelativeTimeOutWaitsAtLeastItsLength) {
    KSEMAPHORE sem;
    KeInitializeSemaphore(&sem, 0, 1);
    LARGE_INTEGER timeout = relativeMs(30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &timeout));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Semaphore, AbsoluteTimeInThePastDoesNotBlock) {
    KSEMAPHORE sem;
    KeInitializeSemaphore(&sem, 0, 1);
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    // Moves one second back (10,000,000 × 100 ns); a positive time is absolute, so this one has
    // already passed.
    now.QuadPart -= 10'000'000;
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &now));
}

TEST(Semaphore, ReleaseWakesAWaiterInAnotherThread) {
    KSEMAPHORE sem;
    KeInitializeSemaphore(&sem, 0, 0x7FFFFFFF);
    NTSTATUS result = STATUS_PENDING;
    std::thread waiter([&] {
        LARGE_INTEGER timeout = relativeMs(10'000);
        result = KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &timeout);
    });
    // The release may come before the waiter blocks; the count then satisfies its wait at once, so
    // the order of the two threads does not matter.
    KeReleaseSemaphore(&sem, 0, 1, FALSE);
    waiter.join();
    EXPECT_EQ(STATUS_SUCCESS, result);
    // The single wait consumed the single count.
    EXPECT_EQ(0, KeReadStateSemaphore(&sem));
}

using SemaphoreDeathTest = ::testing::Test;

TEST_F(SemaphoreDeathTest, ReleaseBeyondTheLimitStopsTheSystem) {
    // The threadsafe style re-runs the test binary for the death statement instead of forking a
    // process that may hold other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Count 1, limit 2: the first release reaches 2, the second would make 3 and must stop the
    // process with a message containing beyond its limit.
    EXPECT_DEATH(
        {
            KSEMAPHORE sem;
            KeInitializeSemaphore(&sem, 1, 2);
            KeReleaseSemaphore(&sem, 0, 1, FALSE);
            KeReleaseSemaphore(&sem, 0, 1, FALSE);
        },
        "beyond its limit");
}

TEST(Event, SynchronizationEventReleasesOneWaiterAndResets) {
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    // Returns the previous state, 0.
    EXPECT_EQ(0, KeSetEvent(&event, 0, FALSE));
    LARGE_INTEGER zero{};
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero));
    // The one satisfied wait reset the event, so the next poll times out.
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero));
}

TEST(Event, NotificationEventStaysSignaledUntilCleared) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    std::vector<std::thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr) ==
                STATUS_SUCCESS)
                ++woken;
        });
    }
    // One set wakes all four waiters; the event then stays signaled until KeClearEvent.
    KeSetEvent(&event, 0, FALSE);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(4, woken.load());
    EXPECT_EQ(1, KeReadStateEvent(&event));
    KeClearEvent(&event);
    LARGE_INTEGER zero{};
    EXPECT_EQ(STATUS_TIMEOUT, KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero));
}

TEST(SpinLock, RecordsAndRestoresTheLevel) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // Starts at 0xFF so a value the acquire did not write would show.
    KIRQL old = 0xFF;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(PASSIVE_LEVEL, old);
    // Holding the lock raises the level to DISPATCH_LEVEL; the release restores the recorded one.
    EXPECT_EQ(DISPATCH_LEVEL, KeGetCurrentIrql());
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(PASSIVE_LEVEL, KeGetCurrentIrql());
}

TEST(Lists, PlainOperationsKeepOrder) {
    LIST_ENTRY head;
    InitializeListHead(&head);
    EXPECT_TRUE(IsListEmpty(&head));
    LIST_ENTRY a;
    LIST_ENTRY b;
    LIST_ENTRY c;
    InsertTailList(&head, &b);
    InsertTailList(&head, &c);
    // The order is now a, b, c.
    InsertHeadList(&head, &a);
    EXPECT_EQ(&a, RemoveHeadList(&head));
    EXPECT_EQ(&c, RemoveTailList(&head));
    // TRUE because removing b leaves the list empty.
    EXPECT_TRUE(RemoveEntryList(&b));
    EXPECT_TRUE(IsListEmpty(&head));
}

TEST(Lists, InterlockedInsertReportsThePreviousEntry) {
    LIST_ENTRY head;
    InitializeListHead(&head);
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    LIST_ENTRY a;
    LIST_ENTRY b;
    // Returns null when the list was empty before the insert, and an entry otherwise.
    EXPECT_EQ(nullptr, ExInterlockedInsertTailList(&head, &a, &lock));
    EXPECT_EQ(&a, ExInterlockedInsertTailList(&head, &b, &lock));
    EXPECT_EQ(&a, ExInterlockedRemoveHeadList(&head, &lock));
    EXPECT_EQ(&b, ExInterlockedRemoveHeadList(&head, &lock));
    // Removing from an empty list returns null.
    EXPECT_EQ(nullptr, ExInterlockedRemoveHeadList(&head, &lock));
}

// link is embedded in the item so CONTAINING_RECORD recovers the Item from a list entry.
struct Item {
    LIST_ENTRY link;
    int producer;
    int sequence;
};

// The queue pattern of a driver: producers append under the list lock and release the semaphore,
// consumers wait on it and take the head. Nothing may be lost, duplicated or reordered per
// producer.
TEST(Lists, ProducersAndConsumersThroughInterlockedListAndSemaphore) {
    constexpr int producers = 4;
    constexpr int perProducer = 2000;
    constexpr int consumers = 3;
    LIST_ENTRY head;
    InitializeListHead(&head);
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KSEMAPHORE sem;
    KeInitializeSemaphore(&sem, 0, 0x7FFFFFFF);

    // Each item is a separate heap allocation, so its address stays fixed while the vector grows
    // and while the item sits on the list.
    std::vector<std::unique_ptr<Item>> items;
    for (int p = 0; p < producers; ++p) {
        for (int s = 0; s < perProducer; ++s)
            items.push_back(std::make_unique<Item>(Item{{}, p, s}));
    }
    // One result list per consumer, written only by that consumer, so no lock is needed.
    std::vector<std::vector<Item*>> received(consumers);
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&, c] {
            for (;;) {
                // Each semaphore count matches one inserted entry, so after a wait the list is
                // never empty.
                KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, nullptr);
                LIST_ENTRY* entry = ExInterlockedRemoveHeadList(&head, &lock);
                ASSERT_NE(nullptr, entry);
                Item* item = CONTAINING_RECORD(entry, Item, link);
                // A negative producer marks a stop entry that ends this consumer.
                if (item->producer < 0)
                    return;
                received[c].push_back(item);
            }
        });
    }
    std::vector<std::thread> producerThreads;
    for (int p = 0; p < producers; ++p) {
        producerThreads.emplace_back([&, p] {
            for (int s = 0; s < perProducer; ++s) {
                ExInterlockedInsertTailList(&head, &items[p * perProducer + s]->link, &lock);
                KeReleaseSemaphore(&sem, 0, 1, FALSE);
            }
        });
    }
    for (auto& t : producerThreads)
        t.join();
    // One stop entry per consumer, added only after all producers joined, so every real item is
    // ahead of them and is taken before any consumer stops.
    std::vector<Item> stops(consumers, Item{{}, -1, 0});
    for (auto& stop : stops) {
        ExInterlockedInsertTailList(&head, &stop.link, &lock);
        KeReleaseSemaphore(&sem, 0, 1, FALSE);
    }
    for (auto& t : threads)
        t.join();

    size_t total = 0;
    std::vector<int> seen(producers * perProducer, 0);
    for (const auto& list : received) {
        total += list.size();
        // Within one consumer, each producer's items must arrive in rising sequence, since the
        // list is first in, first out and each producer inserts in order.
        std::map<int, int> lastInThisConsumer;
        for (const Item* item : list) {
            ++seen[item->producer * perProducer + item->sequence];
            auto it = lastInThisConsumer.find(item->producer);
            if (it != lastInThisConsumer.end()) {
                EXPECT_LT(it->second, item->sequence);
            }
            lastInThisConsumer[item->producer] = item->sequence;
        }
    }
    EXPECT_EQ(size_t(producers * perProducer), total);
    // Every item must have been received exactly once.
    for (int count : seen)
        ASSERT_EQ(1, count);
    EXPECT_TRUE(IsListEmpty(&head));
}

} // namespace
