/*
 * Tests system threads: creation, termination with a status, handle and object lifetime, priority,
 * and refused or fault-injected calls. Worker is the state the test shares with workerRoutine: the
 * routine raises its priority, blocks on the go semaphore until the test releases it, and then
 * terminates with exitWith. The SystemThreads fixture compares the count of live system threads
 * before and after each test, so every thread a test starts must have ended by then.
 */
#include "kernel/Faults.h"
#include "kernel/Files.h"
#include "kernel/Threads.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Fields the thread writes are atomic because the test reads them from its own thread.
struct Worker {
    KSEMAPHORE go;
    std::atomic<KPRIORITY> priority{-1};
    std::atomic<bool> unwound{false};
    std::atomic<bool> ranPastTerminate{false};
    NTSTATUS exitWith = STATUS_SUCCESS;
};

// Its destructor sets the flag, showing whether termination unwound the thread's stack.
struct UnwindProbe {
    std::atomic<bool>& flag;
    ~UnwindProbe() { flag = true; }
};

void workerRoutine(void* context) {
    auto* w = static_cast<Worker*>(context);
    UnwindProbe probe{w->unwound};
    KeSetPriorityThread(KeGetCurrentThread(), LOW_REALTIME_PRIORITY);
    w->priority = KeQueryPriorityThread(KeGetCurrentThread());
    KeWaitForSingleObject(&w->go, Executive, KernelMode, FALSE, nullptr);
    // Does not return, so the line after it must never run.
    PsTerminateSystemThread(w->exitWith);
    w->ranPastTerminate = true;
}

class SystemThreads : public ::testing::Test {
protected:
    void SetUp() override { m_live = Kernel::liveSystemThreads(); }
    void TearDown() override { EXPECT_EQ(m_live, Kernel::liveSystemThreads()); }
    size_t m_live = 0;
};

TEST_F(SystemThreads, TerminateEndsTheThreadWithItsStatusAndUnwinds) {
    Worker w;
    KeInitializeSemaphore(&w.go, 0, 1);
    w.exitWith = static_cast<NTSTATUS>(0x1234);
    HANDLE thread = nullptr;
    ASSERT_EQ(STATUS_SUCCESS, PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr,
                                                   nullptr, workerRoutine, &w));
    // -200,000 is 20 ms relative; the worker is still blocked on go, so the wait times out and no
    // exit status exists yet.
    LARGE_INTEGER short_{};
    short_.QuadPart = -20 * 10'000;
    EXPECT_EQ(STATUS_TIMEOUT, ZwWaitForSingleObject(thread, FALSE, &short_));
    EXPECT_EQ(STATUS_PENDING, Kernel::threadExitStatus(thread));

    KeReleaseSemaphore(&w.go, 0, 1, FALSE);
    EXPECT_EQ(STATUS_SUCCESS, ZwWaitForSingleObject(thread, FALSE, nullptr));
    // The status given to PsTerminateSystemThread becomes the thread's exit status.
    EXPECT_EQ(0x1234, Kernel::threadExitStatus(thread));
    EXPECT_EQ(LOW_REALTIME_PRIORITY, w.priority.load());
    EXPECT_TRUE(w.unwound);
    EXPECT_FALSE(w.ranPastTerminate);
    EXPECT_EQ(STATUS_SUCCESS, ZwClose(thread));
    // A handle is valid only until its first close.
    EXPECT_EQ(STATUS_INVALID_HANDLE, ZwClose(thread));
}

void returnsAtOnce(void*) {}

TEST_F(SystemThreads, ReferencedObjectOutlivesItsHandle) {
    HANDLE thread = nullptr;
    ASSERT_EQ(STATUS_SUCCESS, PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr,
                                                   nullptr, returnsAtOnce, nullptr));
    void* object = nullptr;
    // The reference keeps the thread object alive after its handle is closed; it can still be
    // waited on until ObDereferenceObject drops it.
    ASSERT_EQ(STATUS_SUCCESS, ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType,
                                                        KernelMode, &object, nullptr));
    EXPECT_EQ(STATUS_SUCCESS, ZwClose(thread));
    EXPECT_EQ(STATUS_SUCCESS, KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr));
    ObDereferenceObject(object);
}

TEST_F(SystemThreads, ManyThreadsStartAndEnd) {
    std::atomic<int> ran{0};
    std::vector<HANDLE> handles;
    for (int i = 0; i < 32; ++i) {
        HANDLE h = nullptr;
        // A captureless lambda converts to the plain function pointer that the start routine
        // parameter takes.
        ASSERT_EQ(STATUS_SUCCESS,
                  PsCreateSystemThread(
                      &h, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                      [](void* c) { static_cast<std::atomic<int>*>(c)->fetch_add(1); }, &ran));
        handles.push_back(h);
    }
    for (HANDLE h : handles) {
        EXPECT_EQ(STATUS_SUCCESS, ZwWaitForSingleObject(h, FALSE, nullptr));
        EXPECT_EQ(STATUS_SUCCESS, Kernel::threadExitStatus(h));
        ZwClose(h);
    }
    EXPECT_EQ(32, ran.load());
}

TEST_F(SystemThreads, RefusalsAndInjectedFailure) {
    // Called from the test's own thread, which PsCreateSystemThread did not create, termination is
    // refused.
    EXPECT_EQ(STATUS_INVALID_PARAMETER, PsTerminateSystemThread(STATUS_SUCCESS));
    HANDLE h = nullptr;
    // Makes the next thread creation fail; the handle stays null.
    Kernel::injectFaults(Kernel::FaultPoint::ThreadCreation, 1);
    EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES,
              PsCreateSystemThread(&h, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, returnsAtOnce,
                                   nullptr));
    EXPECT_EQ(nullptr, h);
    void* object = nullptr;
    EXPECT_EQ(STATUS_INVALID_HANDLE,
              ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(0x7ffc), 0, nullptr, KernelMode,
                                        &object, nullptr));
    EXPECT_EQ(STATUS_INVALID_HANDLE, ZwWaitForSingleObject(nullptr, FALSE, nullptr));
}

// Threads not made by PsCreateSystemThread, such as the test's, also keep a priority; the old one
// is restored afterwards.
TEST(ThreadPriority, ForeignThreadsHaveARecordedPriorityToo) {
    PKTHREAD self = KeGetCurrentThread();
    const KPRIORITY old = KeSetPriorityThread(self, 12);
    EXPECT_EQ(12, KeQueryPriorityThread(self));
    KeSetPriorityThread(self, old);
}

} // namespace
