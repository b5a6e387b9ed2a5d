// System threads: std::thread underneath, a KTHREAD whose header is signaled at the end, kept
// alive by the handle, by references from ObReferenceObjectByHandle and by the running thread.
#include "kernel/Threads.h"
#include "Dispatcher.h"
#include "Internal.h"
#include "kernel/Debug.h"

#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Kernel {

// A handle object owning a std::thread and the KTHREAD that waiters see. Its header starts
// unsignaled, and run sets it to 1 when the start routine returns or terminates.
class SystemThread final : public HandleObject {
public:
    SystemThread(PKSTART_ROUTINE start, void* context) : m_start(start), m_context(context) {
        initializeHeader(&m_object.Header, DispatcherThread, 0);
        m_object.Thread = this;
        m_object.Priority = 8;
    }

    // Not joinable when start was never called or std::thread failed to launch, so nothing is
    // joined then.
    ~SystemThread() override {
        if (!m_thread.joinable())
            return;
        // The last reference may go on the thread itself, which cannot join itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    // The thread's lambda holds a shared_ptr to this object, so the object lives at least as long
    // as the thread runs. Call start once, passing a pointer to this same object.
    void start(std::shared_ptr<SystemThread> self) {
        m_thread = std::thread([self = std::move(self)] { self->run(); });
    }

    KTHREAD* object() { return &m_object; }
    NTSTATUS exitStatus() const { return m_exitStatus.load(); }

private:
    void run();

    KTHREAD m_object{};
    PKSTART_ROUTINE m_start;
    void* m_context;
    // STATUS_PENDING until run stores the final status.
    std::atomic<NTSTATUS> m_exitStatus{STATUS_PENDING};
    std::thread m_thread;
};

namespace {

// Unwinds a system thread back to run().
struct ThreadTermination {
    // Thrown by PsTerminateSystemThread to unwind the start routine's frames back to run.
    NTSTATUS status;
};

// Null on any thread not started through PsCreateSystemThread.
thread_local SystemThread* currentSystemThread = nullptr;
// Incremented before the thread starts and decremented at the end of run, so run's decrement can
// never come before the increment.
std::atomic<size_t> liveThreads{0};

KTHREAD& foreignThread() {
    // Threads the kernel layer did not start still have a thread object for priorities.
    thread_local KTHREAD object{{}, nullptr, 8};
    return object;
}

// Outstanding ObReferenceObjectByHandle references.
struct References {
    std::mutex lock;
    // Each entry holds an owning pointer and a count. It keeps the thread object alive after its
    // handle closes, until the count returns to zero.
    std::map<KTHREAD*, std::pair<std::shared_ptr<SystemThread>, size_t>> held;
};

References& references() {
    static References* instance = new References; // lives for the whole process
    return *instance;
}

} // namespace

// The exit status is stored before the header is signaled, so a waiter that wakes reads the final
// status. Only ThreadTermination is caught here.
void SystemThread::run() {
    currentSystemThread = this;
    NTSTATUS status = STATUS_SUCCESS;
    try {
        m_start(m_context);
    } catch (const ThreadTermination& termination) {
        status = termination.status;
    }
    currentSystemThread = nullptr;
    m_exitStatus.store(status);
    liveThreads.fetch_sub(1);
    signalHeader(&m_object.Header, 1);
}

size_t liveSystemThreads() {
    return liveThreads.load();
}

// STATUS_PENDING while the thread is still running; STATUS_INVALID_HANDLE when the handle is not a
// system thread.
NTSTATUS threadExitStatus(HANDLE threadHandle) {
    auto thread = lookupHandleAs<SystemThread>(threadHandle);
    return thread ? thread->exitStatus() : STATUS_INVALID_HANDLE;
}

} // namespace Kernel

namespace {
// The variable points at itself, giving a distinct non-null address that ObReferenceObjectByHandle
// uses only for comparison.
OBJECT_TYPE* threadTypeMarker = reinterpret_cast<OBJECT_TYPE*>(&threadTypeMarker);
}
POBJECT_TYPE* PsThreadType = &threadTypeMarker;

NTSTATUS PsCreateSystemThread(HANDLE* threadHandle, ACCESS_MASK, OBJECT_ATTRIBUTES*, HANDLE,
                              CLIENT_ID* clientId, PKSTART_ROUTINE startRoutine,
                              void* startContext) {
    if (threadHandle == nullptr || startRoutine == nullptr)
        return STATUS_INVALID_PARAMETER;
    // A consumed ThreadCreation fault fails creation before any thread exists.
    if (Kernel::consumeFault(Kernel::FaultPoint::ThreadCreation))
        return STATUS_INSUFFICIENT_RESOURCES;
    auto thread = std::make_shared<Kernel::SystemThread>(startRoutine, startContext);
    Kernel::liveThreads.fetch_add(1);
    // std::thread reports a failed launch with std::system_error. The counter is rolled back, and
    // the object is released without ever holding a joinable thread.
    try {
        thread->start(thread);
    } catch (const std::system_error&) {
        Kernel::liveThreads.fetch_sub(1);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (clientId != nullptr) {
        clientId->UniqueProcess = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(::getpid()));
        // The thread's identifier is its KTHREAD address.
        clientId->UniqueThread = thread->object();
    }
    *threadHandle = Kernel::insertHandle(std::move(thread));
    return STATUS_SUCCESS;
}

// Returns only when called from a thread that is not a system thread; otherwise it throws and
// never returns.
NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus) {
    if (Kernel::currentSystemThread == nullptr)
        return STATUS_INVALID_PARAMETER;
    throw Kernel::ThreadTermination{exitStatus};
}

PKTHREAD KeGetCurrentThread() {
    if (Kernel::currentSystemThread != nullptr)
        return Kernel::currentSystemThread->object();
    // Other threads each get a thread-local object of their own, so the pointer is stable for each
    // thread.
    return &Kernel::foreignThread();
}

PETHREAD PsGetCurrentThread() {
    return KeGetCurrentThread();
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority) {
    // Recorded only: real-time scheduling would need privileges and gains nothing here.
    const KPRIORITY previous = thread->Priority;
    thread->Priority = priority;
    return previous;
}

KPRIORITY KeQueryPriorityThread(PKTHREAD thread) {
    return thread->Priority;
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE, void** object, void*) {
    if (object == nullptr)
        return STATUS_INVALID_PARAMETER;
    *object = nullptr;
    auto any = Kernel::lookupHandle(handle);
    if (!any)
        return STATUS_INVALID_HANDLE;
    auto thread = std::dynamic_pointer_cast<Kernel::SystemThread>(any);
    // Only system-thread handles are supported; a null objectType accepts any of them.
    if (!thread || (objectType != nullptr && objectType != *PsThreadType))
        return STATUS_OBJECT_TYPE_MISMATCH;
    Kernel::References& refs = Kernel::references();
    std::lock_guard guard(refs.lock);
    // Each call adds one to the count, so every success needs one ObDereferenceObject with the
    // returned pointer.
    auto& entry = refs.held[thread->object()];
    entry.first = thread;
    entry.second += 1;
    *object = thread->object();
    return STATUS_SUCCESS;
}

void ObDereferenceObject(void* object) {
    std::shared_ptr<Kernel::SystemThread> released;
    {
        Kernel::References& refs = Kernel::references();
        std::lock_guard guard(refs.lock);
        // A pointer that was never returned by ObReferenceObjectByHandle, or whose count already
        // reached zero, bug-checks.
        auto it = refs.held.find(static_cast<KTHREAD*>(object));
        if (it == refs.held.end())
            Kernel::bugCheck("ObDereferenceObject on an object that holds no reference");
        if (--it->second.second == 0) {
            released = std::move(it->second.first);
            refs.held.erase(it);
        }
    }
    // `released` goes here, outside the lock: that may join an ended thread.
}

NTSTATUS ZwWaitForSingleObject(HANDLE handle, BOOLEAN alertable, LARGE_INTEGER* timeout) {
    auto thread = Kernel::lookupHandleAs<Kernel::SystemThread>(handle);
    if (!thread)
        return STATUS_INVALID_HANDLE;
    // The looked-up pointer keeps the thread object alive during the wait. Thread headers are not
    // consumed, so every wait after the thread ends succeeds at once.
    return KeWaitForSingleObject(thread->object(), Executive, KernelMode, alertable, timeout);
}
