// Every volume with a store as a file QUORLIN_RUNTIME_DIR/devices/<device name>, through FUSE.
// Writes go through to the volume before they return (no writeback cache), reads are cached
// and read ahead; the export widens unaligned ranges to whole sectors, since the volume
// refuses them.
#pragma once

#include "disks/VolumeTable.h"

#include <cstdint>
#include <string>
#include <thread>

struct fuse;

namespace Host::Disks {

class DiskExport final {
public:
    // The largest read or write the kernel hands over in one FUSE request.
    static constexpr uint32_t MaxRequest = 1u << 20;

    explicit DiskExport(VolumeTable& volumes) : m_volumes(volumes) {}
    ~DiskExport() { stop(); }
    DiskExport(const DiskExport&) = delete;
    DiskExport& operator=(const DiskExport&) = delete;

    bool start(const std::string& directory, std::string& error);
    void stop();
    const std::string& directory() const { return m_directory; }
    std::string pathOf(const std::string& fileName) const { return m_directory + "/" + fileName; }

    VolumeTable& volumes() { return m_volumes; }

private:
    VolumeTable& m_volumes;
    std::string m_directory;
    struct fuse* m_fuse = nullptr;
    std::thread m_loop;
};

} // namespace Host::Disks
