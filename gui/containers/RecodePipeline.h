// The cipher change's windows pass three threads: one reads a window (and digests its
// sectors), one recodes the window before it, while the change's own thread flushes, journals
// and writes the one before that. Reading and recoding change nothing on disk, so the order of
// the journal's flushes and the windows' writes stays as it is on one thread.
#pragma once

#include "WindowBuffer.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace PelkContainers {

// A window on its way: where it lies, its bytes, and the digests of every sector as read
// (from) and as recoded (to).
struct tWindowWork {
    uint64_t start = 0; // in blocks
    uint32_t count = 0;
    uint64_t offset = 0; // in the file
    uint64_t bytes = 0;
    bool read = false;
    bool direct = false; // read with direct I/O: it can be written back the same way
    bool recoded = false;
    CWindowBuffer data;
    std::vector<uint64_t> fromDigests;
    std::vector<uint64_t> toDigests;
};

// One stage: a thread that does its work on one window at a time.
class CWindowStage final {
public:
    using tWork = std::function<void(tWindowWork&)>;
    explicit CWindowStage(tWork work);
    ~CWindowStage();
    CWindowStage(const CWindowStage&) = delete;
    CWindowStage& operator=(const CWindowStage&) = delete;

    // Hands a window over (after the last one was taken back).
    void give(tWindowWork&& window);
    // Waits until the window given last is done, and takes it back.
    tWindowWork take();
    bool holds() const { return m_holds; }

private:
    void run();

    tWork m_work;
    tWindowWork m_window;
    bool m_holds = false; // given and not taken back; only the giver's thread uses it
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_pending = false; // given, not yet done
    bool m_done = false;    // done, not yet taken
    bool m_quit = false;
    std::thread m_thread;
};

// The reading stage's work: the window's bytes and their digests (fromDigests). Read from
// directFd (opened with O_DIRECT; -1 for none) where the file takes direct I/O at the window's
// place, else from fd.
CWindowStage::tWork windowReader(int fd, int directFd = -1);

} // namespace PelkContainers
