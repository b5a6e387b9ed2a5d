// Reads the cipher change's next window, and digests its sectors, on a thread of its own while
// the current window is recoded and written: the read costs as much as the recode otherwise.
// Reading ahead changes nothing on disk, so the journal's order of flushes stays as it is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace PelkContainers {

// A window as read: its bytes and the digest of every sector.
struct tWindowRead {
    uint64_t offset = 0; // in the file
    uint64_t bytes = 0;
    bool ok = false;
    std::vector<uint8_t> data;
    std::vector<uint64_t> digests;
};

class CRecodeReadAhead final {
public:
    explicit CRecodeReadAhead(int fd);
    ~CRecodeReadAhead();
    CRecodeReadAhead(const CRecodeReadAhead&) = delete;
    CRecodeReadAhead& operator=(const CRecodeReadAhead&) = delete;

    // Starts reading bytes at offset. The window taken before stays the caller's until the
    // next take: reads alternate between two buffers.
    void request(uint64_t offset, uint64_t bytes);
    // Waits for the window requested last and hands it over (ok false: the read failed).
    tWindowRead& take();

private:
    void run();

    int m_fd;
    tWindowRead m_windows[2];
    int m_requested = 1; // the buffer of the latest request
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_pending = false; // requested, not yet read
    bool m_ready = false;   // read, not yet taken
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace PelkContainers
