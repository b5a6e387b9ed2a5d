#include "disks/LoopDevice.h"

#include "disks/DiskExport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Host::Disks {

namespace {

constexpr unsigned long ReadAheadSectors = (4u << 20) / 512;

// A loop request larger than the export takes in one FUSE request reaches the volume as a
// full one and a short rest (1 MiB + 256 KiB by default): twice the round trips through FUSE
// and the driver for the same bytes. Lowered only, never raised.
void limitRequests(const std::string& device) {
    const std::string path =
        "/sys/block/" + device.substr(device.rfind('/') + 1) + "/queue/max_sectors_kb";
    const unsigned largest = DiskExport::MaxRequest / 1024;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char text[32] = {};
    ssize_t got = ::pread(fd, text, sizeof(text) - 1, 0);
    if (got > 0 && std::strtoul(text, nullptr, 10) > largest) {
        const std::string value = std::to_string(largest);
        (void)!::pwrite(fd, value.data(), value.size(), 0);
    }
    ::close(fd);
}

} // namespace

bool LoopDevice::attach(const std::string& image, bool readOnly, std::string& error) {
    release();
    std::string& device = m_path;
    int& loopFd = m_fd;
    int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        error = std::string("loop-control: ") + std::strerror(errno);
        return false;
    }
    int mode = readOnly ? O_RDONLY : O_RDWR;
    int backing = ::open(image.c_str(), mode | O_CLOEXEC);
    if (backing < 0) {
        ::close(control);
        error = image + ": " + std::strerror(errno);
        return false;
    }
    bool ok = false;
    for (int attempt = 0; attempt < 8 && !ok; ++attempt) {
        int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            error = std::string("no free loop device: ") + std::strerror(errno);
            break;
        }
        device = "/dev/loop" + std::to_string(number);
        int loop = ::open(device.c_str(), mode | O_CLOEXEC);
        if (loop < 0) {
            continue;
        }
        loop_config config{};
        config.fd = static_cast<uint32_t>(backing);
        config.block_size = 0;
        uint32_t flags = LO_FLAGS_AUTOCLEAR | (readOnly ? uint32_t(LO_FLAGS_READ_ONLY) : 0u);
        config.info.lo_flags = flags | LO_FLAGS_DIRECT_IO;
        std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), image.c_str(),
                     LO_NAME_SIZE - 1);
        if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
            ok = true;
        } else if (errno == EINVAL) {
            // Direct I/O refused by the backing file: buffered.
            config.info.lo_flags = flags;
            ok = ::ioctl(loop, LOOP_CONFIGURE, &config) == 0;
        }
        if (ok) {
            // Reading ahead in large windows keeps several large requests on their way to
            // the volume, which gathers them (the default 128 KiB leaves it one at a time).
            ::ioctl(loop, BLKRASET, ReadAheadSectors);
            limitRequests(device);
        }
        if (!ok) {
            error = device + ": " + std::strerror(errno);
            ::close(loop);
        } else {
            loopFd = loop;
        }
    }
    ::close(backing);
    ::close(control);
    return ok;
}

void LoopDevice::release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace Host::Disks
