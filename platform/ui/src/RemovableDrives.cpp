/*
 * Finds the mount points of removable block devices by parsing a mountinfo table and checking each
 * device's removable flag under a sysfs root; the caller supplies both paths.
 * RemovableDriveWatcher keeps the last list. On each change notice from the kernel it re-reads the
 * table and emits driveArrived for mount points that were not in the previous list.
 */
#include "ui/RemovableDrives.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace Desktop {

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string decodeOctal(const std::string& field) {
    // Decodes a backslash followed by exactly three octal digits, the first 0-3 so the value fits
    // a byte: "\040" gives 4*8 = 32, a blank. Any other backslash is copied as is.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // i + 3 < size makes sure all three digits exist before they are read.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// A missing file or a non-number reads as false; only exactly 1 is true.
bool readFlag(const std::string& path) {
    std::ifstream in(path);
    int value = 0;
    return in >> value && value == 1;
}

// An unreadable file gives an empty string, so parseMountInfo returns no entries.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// A line is skipped, not treated as an error, when it has fewer than six fields, no "-" separator,
// no fstype and source after the separator, or a device field that is not two numbers around a
// colon.
std::vector<tMountEntry> parseMountInfo(const std::string& text) {
    std::vector<tMountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superopts
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options))
            continue;
        std::string field;
        bool separator = false;
        // Skips the optional fields, whose count varies, up to the lone "-".
        while (fields >> field) {
            if (field == "-") {
                separator = true;
                break;
            }
        }
        tMountEntry entry;
        if (!separator || !(fields >> entry.fileSystem >> entry.source))
            continue;
        const size_t colon = device.find(':');
        if (colon == std::string::npos)
            continue;
        try {
            entry.major = static_cast<unsigned>(std::stoul(device.substr(0, colon)));
            entry.minor = static_cast<unsigned>(std::stoul(device.substr(colon + 1)));
        } catch (const std::exception&) {
            continue;
        }
        entry.mountPoint = decodeOctal(mountPoint);
        entry.source = decodeOctal(entry.source);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Device 8:1 checks <sysRoot>/dev/block/8:1/removable, and if it is a partition, the removable
// flag of its parent disk.
bool isRemovableBlockDevice(unsigned major, unsigned minor, const std::string& sysRoot) {
    if (major == 0)
        return false; // no block device behind it (tmpfs, FUSE, proc ...)
    const std::string device =
        sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    if (readFlag(device + "/removable"))
        return true;
    // A partition has no flag of its own: its disk is the parent directory.
    if (readFlag(device + "/partition"))
        return readFlag(device + "/../removable");
    return false;
}

// A mount point listed more than once is kept once, in first-seen order.
QStringList removableMountPoints(const std::string& mountInfoPath, const std::string& sysRoot) {
    QStringList points;
    for (const tMountEntry& entry : parseMountInfo(readText(mountInfoPath))) {
        if (isRemovableBlockDevice(entry.major, entry.minor, sysRoot)) {
            const QString point = QString::fromStdString(entry.mountPoint);
            if (!points.contains(point))
                points.append(point);
        }
    }
    return points;
}

RemovableDriveWatcher::RemovableDriveWatcher(QObject* parent, std::string mountInfoPath,
                                             std::string sysRoot)
    : QObject(parent), m_mountInfoPath(std::move(mountInfoPath)), m_sysRoot(std::move(sysRoot)) {
    // Taken as a baseline before watching starts, so drives already mounted at construction are
    // never announced.
    m_known = removableMountPoints(m_mountInfoPath, m_sysRoot);
    // The kernel marks mountinfo exceptional (POLLPRI) whenever the mount table changes.
    m_fd = ::open(m_mountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0) {
        // Owned by this object and deleted explicitly in the destructor before the descriptor is
        // closed.
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            // Reading to the end re-arms the notice.
            char buffer[4096];
            ::lseek(m_fd, 0, SEEK_SET);
            while (::read(m_fd, buffer, sizeof buffer) > 0) {
            }
            rescan();
        });
    }
}

RemovableDriveWatcher::~RemovableDriveWatcher() {
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

// Only arrivals are signalled; a point gone from the table just drops out of m_known.
void RemovableDriveWatcher::rescan() {
    const QStringList now = removableMountPoints(m_mountInfoPath, m_sysRoot);
    const QStringList before = std::exchange(m_known, now);
    for (const QString& point : now) {
        if (!before.contains(point))
            emit driveArrived(point);
    }
}

} // namespace Desktop
