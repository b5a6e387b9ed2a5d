// A loop device over a volume's exported file, so that a file system's small writes meet the
// block cache on their way to the volume. It detaches itself with its last user (autoclear):
// this object holds it until the file system has it open, then lets go.
#pragma once

#include <string>

namespace Host::Disks {

class LoopDevice final {
public:
    LoopDevice() = default;
    ~LoopDevice() { release(); }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool attach(const std::string& image, bool readOnly, std::string& error);
    const std::string& path() const { return m_path; }
    void release();

private:
    std::string m_path; // /dev/loopN
    int m_fd = -1;
};

} // namespace Host::Disks
