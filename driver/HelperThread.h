// A volume's second thread: it takes pieces of a long request's cipher work beside the
// worker, so the worker's store transfer waits for half the cipher time.
#pragma once

#include "CipherJob.h"

#include "kernel/Kernel.h"

#include <atomic>

namespace Driver {

class HelperThread final {
public:
    HelperThread();
    // The thread must have been stopped.
    ~HelperThread() = default;
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    NTSTATUS start();
    void stop();

    // Lets the thread take pieces of the job until withdraw; one job at a time.
    void share(CipherJob& job);
    // Closes the job; when this returns the thread no longer touches it, and every piece
    // taken is done.
    void withdraw(CipherJob& job);

private:
    static void threadMain(void* context);
    void run();

    KEVENT m_start;
    // Set when the thread leaves a job.
    KEVENT m_idle;
    HANDLE m_thread = nullptr;
    // Guards the fields below; m_busy is also read without it.
    KSPIN_LOCK m_lock;
    bool m_quit = false;
    // Shared and not taken up yet.
    CipherJob* m_offered = nullptr;
    // The thread is taking pieces of a job.
    std::atomic<bool> m_busy{false};
};

} // namespace Driver
