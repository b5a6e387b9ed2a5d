// A volume's second thread: it carries out one store transfer at a time for the worker, so
// the worker can encrypt or decrypt the next part of a long request meanwhile.
#pragma once

#include "BackingStore.h"

#include "kernel/Kernel.h"

#include <cstdint>

namespace Driver {

class TransferThread final {
public:
    TransferThread();
    // The thread must have been stopped.
    ~TransferThread() = default;
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

    NTSTATUS start();
    void stop();

    // Hands one transfer to the thread; at most one is outstanding. The buffer and the store
    // must stay valid until finish returns.
    void begin(BackingStore& store, bool write, uint64_t offset, uint32_t length, uint8_t* buffer);
    // Waits for the outstanding transfer; its result.
    bool finish();

private:
    static void threadMain(void* context);
    void run();

    KEVENT m_start;
    KEVENT m_done;
    HANDLE m_thread = nullptr;
    // The job, written before m_start is set and read after it is seen.
    bool m_quit = false;
    BackingStore* m_store = nullptr;
    bool m_write = false;
    uint64_t m_offset = 0;
    uint32_t m_length = 0;
    uint8_t* m_buffer = nullptr;
    bool m_result = false;
};

} // namespace Driver
