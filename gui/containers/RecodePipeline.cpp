#include "RecodePipeline.h"

#include "FileHandle.h"
#include "SectorDigest.h"

#include <fcntl.h>

namespace PelkContainers {

CWindowStage::CWindowStage(tWork work) : m_work(std::move(work)) {
    m_thread = std::thread([this] { run(); });
}

CWindowStage::~CWindowStage() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CWindowStage::give(tWindowWork&& window) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_window = std::move(window);
        m_pending = true;
        m_holds = true;
    }
    m_changed.notify_all();
}

tWindowWork CWindowStage::take() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return m_done; });
    m_done = false;
    m_holds = false;
    return std::move(m_window);
}

void CWindowStage::run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [this] { return m_pending || m_quit; });
        if (m_quit)
            return;
        // The window is this thread's until done: give waits for take, which waits for done.
        hold.unlock();
        m_work(m_window);
        hold.lock();
        m_pending = false;
        m_done = true;
        m_changed.notify_all();
    }
}

CWindowStage::tWork windowReader(int fd, int directFd) {
    // For reads through the page cache, the kernel's own read-ahead grows with this.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return [fd, directFd](tWindowWork& window) {
        window.read = window.direct = false;
        if (!window.data.resize(window.bytes))
            return;
        window.fromDigests.resize(window.bytes / SectorBytes);
        // A place or length the file's direct I/O does not take is read the ordinary way.
        window.direct =
            directFd >= 0 && readAllAt(directFd, window.data.data(), window.bytes, window.offset);
        window.read =
            window.direct || readAllAt(fd, window.data.data(), window.bytes, window.offset);
        if (window.read)
            sectorDigests(window.data.data(), window.bytes, window.fromDigests.data());
    };
}

} // namespace PelkContainers
