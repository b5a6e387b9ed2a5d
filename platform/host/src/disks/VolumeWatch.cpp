/*
 * Runs a caller-given look function on its own thread each time wake is called, until stop; wakes
 * arriving during one look lead to a single further look.
 */
#include "disks/VolumeWatch.h"

namespace Host::Disks {

void VolumeWatch::start(std::function<void()> look) {
    m_look = std::move(look);
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void VolumeWatch::wake() {
    std::lock_guard lock(m_lock);
    m_asked = true;
    m_wake.notify_all();
}

void VolumeWatch::stop() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void VolumeWatch::run() {
    while (!m_stopping) {
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_asked || m_stopping.load(); });
            // Cleared before looking, so a wake during the look triggers another.
            m_asked = false;
        }
        if (m_stopping) {
            break;
        }
        m_look();
    }
}

} // namespace Host::Disks
