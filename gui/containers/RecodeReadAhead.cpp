/*
 * Runs one thread that reads and digests windows into two buffers in turn: request names the next
 * window, run reads it and digests each whole sector, and take waits for it and hands the buffer
 * over. m_pending and m_ready, guarded by m_lock and signalled on m_changed, allow one outstanding
 * read, and each read must be taken before the next request. The destructor sets m_quit and joins;
 * a read in flight finishes first.
 */
#include "RecodeReadAhead.h"

#include "FileHandle.h"
#include "SectorDigest.h"

#include <fcntl.h>

namespace PelkContainers {

CRecodeReadAhead::CRecodeReadAhead(int fd) : m_fd(fd) {
    // The kernel's own read-ahead grows with this; the thread then mostly copies from the cache.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_thread = std::thread([this] { run(); });
}

CRecodeReadAhead::~CRecodeReadAhead() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CRecodeReadAhead::request(uint64_t offset, uint64_t bytes) {
    std::unique_lock<std::mutex> hold(m_lock);
    // One read at a time: the one before must have been taken.
    m_changed.wait(hold, [this] { return !m_pending && !m_ready; });
    // m_requested starts at 1, so requests use buffers 0, 1, 0, and so on; the buffer taken last
    // is never the one being filled.
    m_requested = 1 - m_requested;
    tWindowRead& window = m_windows[m_requested];
    window.offset = offset;
    window.bytes = bytes;
    window.ok = false;
    m_pending = true;
    hold.unlock();
    m_changed.notify_all();
}

tWindowRead& CRecodeReadAhead::take() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return m_ready; });
    m_ready = false;
    hold.unlock();
    m_changed.notify_all();
    return m_windows[m_requested];
}

void CRecodeReadAhead::run() {
    for (;;) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_pending || m_quit; });
        if (m_quit)
            return;
        tWindowRead& window = m_windows[m_requested];
        hold.unlock();

        window.data.resize(window.bytes);
        window.digests.resize(window.bytes / SectorBytes);
        window.ok = readAllAt(m_fd, window.data.data(), window.bytes, window.offset);
        if (window.ok)
            sectorDigests(window.data.data(), window.bytes, window.digests.data());

        hold.lock();
        m_pending = false;
        m_ready = true;
        hold.unlock();
        m_changed.notify_all();
    }
}

} // namespace PelkContainers
