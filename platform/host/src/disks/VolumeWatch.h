// A thread that looks at the volumes whenever it is woken (the kernel layer's device and media
// events wake it): what changed under the letters, such as a volume that lost its store, is
// found whoever caused it, with no look after every request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Host::Disks {

class VolumeWatch final {
public:
    VolumeWatch() = default;
    ~VolumeWatch() { stop(); }
    VolumeWatch(const VolumeWatch&) = delete;
    VolumeWatch& operator=(const VolumeWatch&) = delete;

    void start(std::function<void()> look);
    void wake(); // look again now
    void stop(); // returns once the thread ended

private:
    void run();

    std::function<void()> m_look;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_asked = false;
    std::thread m_thread;
};

} // namespace Host::Disks
